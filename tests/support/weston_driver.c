// A weston module for the tests: it lets a test see the desktop's one application window as
// the compositor sees it, press on it with a pointer of the module's own, and ask for states
// with the desktop shell's own controls. The headless backend has no input device, so the
// module brings a pointer and a keyboard.
//
// Loaded with `weston --modules=<this module>`; it listens on the Unix socket named by the
// environment variable WESTON_DRIVER_SOCKET. Each request is one line, each answer one line:
//   window            "<x> <y> <width> <height> <maximized> <fullscreen> <app id>" of the
//                     window's geometry on the output, its states (0 or 1) and its app id,
//                     or "none"
//   configured        "<maximized> <fullscreen>": whether a window has taken each state (0 or
//                     1) since the last "configured": the compositor configured it in the
//                     state and the window acknowledged that configure, so the commit that
//                     follows shows it in the state
//   click <x> <y>     presses and releases the left button at that point of the window
//                     geometry, as a user's click; "ok", or "none" without a window
//   fullscreen        presses Super+Shift+F, the desktop shell's key for full screen, which
//                     toggles the focused window between full screen (at the output's size)
//                     and its normal state; "ok", or "none" without a window
//
// States are asked for through the shell, never set on the window behind its back: the shell
// keeps state of its own for a full-screen window (the output it fills), and weston 14's
// desktop shell dereferences that output on the window's next commit.

#define _GNU_SOURCE

#include <libweston/libweston.h>
#include <libweston/version.h>
#if WESTON_VERSION_MAJOR >= 12
#include <libweston/desktop.h>  // libweston-desktop became part of libweston in 12
#else
#include <libweston-desktop/libweston-desktop.h>
#endif

#include <linux/input-event-codes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server.h>

// libweston exports its input entry points to backends without installing their header
// (backend.h, libweston-internal.h); these are their declarations in each libweston this module
// builds against. The major version is part of the library's name, so a module built against
// one cannot load into another.
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor, const char *name);
int weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_pointer_frame(struct weston_seat *seat);
#if WESTON_VERSION_MAJOR >= 16
// From 16 on an input event carries its seat and time, filled by the *_event_init functions.
void notify_motion(const struct weston_pointer_motion_event *event);
void notify_button(const struct weston_pointer_button_event *event);
void notify_key(const struct weston_key_event *event);
#else
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update_state);
#if WESTON_VERSION_MAJOR >= 12
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, struct weston_coord_global pos);
#else
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
#endif
#endif

struct driver {
  struct weston_compositor *compositor;
  struct weston_seat seat;
  int listener;
  struct wl_event_source *accepting;
  // The states of the last xdg_toplevel configure, until its xdg_surface configure names its serial.
  bool pending_maximized;
  bool pending_fullscreen;
  // The serial of the last configure in each state that is not acknowledged yet, or 0.
  uint32_t maximized_serial;
  uint32_t fullscreen_serial;
  bool configured_maximized;
  bool configured_fullscreen;
};

// The states of xdg_toplevel.configure, as xdg-shell numbers them.
enum { XDG_TOPLEVEL_STATE_MAXIMIZED = 1, XDG_TOPLEVEL_STATE_FULLSCREEN = 2 };

struct connection {
  struct driver *driver;
  int fd;
  struct wl_event_source *reading;
  char line[256];
  size_t length;
};

// The one application window: the first view of a desktop surface, or NULL.
static struct weston_view *application_view(struct driver *driver) {
  struct weston_view *view;
  wl_list_for_each(view, &driver->compositor->view_list, link) {
    if (weston_surface_is_desktop_surface(view->surface)) return view;
  }
  return NULL;
}

// Every message between the compositor and its clients. A window takes a state when it
// acknowledges the configure that gives it: xdg-shell sends a toplevel's states in an
// xdg_toplevel.configure, then the serial to acknowledge in an xdg_surface.configure. A
// client that acknowledges only a later configure never took the earlier one's state.
static void protocol_message(void *data, enum wl_protocol_logger_type type,
                             const struct wl_protocol_logger_message *message) {
  struct driver *driver = data;
  const char *class = wl_resource_get_class(message->resource);
  const char *name = message->message->name;
  if (type == WL_PROTOCOL_LOGGER_EVENT && strcmp(class, "xdg_toplevel") == 0 && strcmp(name, "configure") == 0 &&
      message->arguments_count >= 3) {
    driver->pending_maximized = false;
    driver->pending_fullscreen = false;
    const struct wl_array *states = message->arguments[2].a;
    const uint32_t *state;
    wl_array_for_each(state, states) {
      if (*state == XDG_TOPLEVEL_STATE_MAXIMIZED) driver->pending_maximized = true;
      if (*state == XDG_TOPLEVEL_STATE_FULLSCREEN) driver->pending_fullscreen = true;
    }
  } else if (type == WL_PROTOCOL_LOGGER_EVENT && strcmp(class, "xdg_surface") == 0 && strcmp(name, "configure") == 0 &&
             message->arguments_count >= 1) {
    if (driver->pending_maximized) driver->maximized_serial = message->arguments[0].u;
    if (driver->pending_fullscreen) driver->fullscreen_serial = message->arguments[0].u;
    driver->pending_maximized = false;
    driver->pending_fullscreen = false;
  } else if (type == WL_PROTOCOL_LOGGER_REQUEST && strcmp(class, "xdg_surface") == 0 &&
             strcmp(name, "ack_configure") == 0 && message->arguments_count >= 1) {
    const uint32_t serial = message->arguments[0].u;
    if (driver->maximized_serial != 0 && serial == driver->maximized_serial) driver->configured_maximized = true;
    if (driver->fullscreen_serial != 0 && serial == driver->fullscreen_serial) driver->configured_fullscreen = true;
    if (serial == driver->maximized_serial) driver->maximized_serial = 0;
    if (serial == driver->fullscreen_serial) driver->fullscreen_serial = 0;
  }
}

static void reply(struct connection *connection, const char *text) {
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t written = write(connection->fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= (size_t)written;
  }
}

// The pointer moves to (x, y) of the output's space.
static void move_pointer(struct driver *driver, struct timespec *now, double x, double y) {
#if WESTON_VERSION_MAJOR >= 16
  struct weston_coord_global position = {.c = {.x = x, .y = y}};
  struct weston_pointer_motion_event motion;
  weston_pointer_motion_event_init(&motion, now, &driver->seat, WESTON_POINTER_MOTION_ABS, &position, NULL, NULL);
  notify_motion(&motion);
#elif WESTON_VERSION_MAJOR >= 12
  struct weston_coord_global position = {.c = {.x = x, .y = y}};
  notify_motion_absolute(&driver->seat, now, position);
#else
  notify_motion_absolute(&driver->seat, now, x, y);
#endif
}

static void set_button(struct driver *driver, struct timespec *now, enum wl_pointer_button_state state) {
#if WESTON_VERSION_MAJOR >= 16
  struct weston_pointer_button_event button;
  weston_pointer_button_event_init(&button, now, &driver->seat, BTN_LEFT, state);
  notify_button(&button);
#else
  notify_button(&driver->seat, now, BTN_LEFT, state);
#endif
}

static void press(struct driver *driver, double x, double y) {
  struct timespec now;
  weston_compositor_get_time(&now);
  move_pointer(driver, &now, x, y);
  notify_pointer_frame(&driver->seat);
  set_button(driver, &now, WL_POINTER_BUTTON_STATE_PRESSED);
  notify_pointer_frame(&driver->seat);
  weston_compositor_get_time(&now);
  set_button(driver, &now, WL_POINTER_BUTTON_STATE_RELEASED);
  notify_pointer_frame(&driver->seat);
}

// Where a point of the view's surface is on the output.
static void surface_to_output(struct weston_view *view, double x, double y, double *left, double *top) {
#if WESTON_VERSION_MAJOR >= 12
  struct weston_coord_global global = weston_coord_surface_to_global(view, weston_coord_surface(x, y, view->surface));
  *left = global.c.x;
  *top = global.c.y;
#else
  float global_x, global_y;
  weston_view_to_global_float(view, (float)x, (float)y, &global_x, &global_y);
  *left = global_x;
  *top = global_y;
#endif
}

// A key goes down or up; the keyboard's modifiers follow it, as they do a real keyboard's.
static void set_key(struct driver *driver, uint32_t key, enum wl_keyboard_key_state state) {
  struct timespec now;
  weston_compositor_get_time(&now);
#if WESTON_VERSION_MAJOR >= 16
  struct weston_key_event event;
  weston_key_event_init(&event, &now, &driver->seat, key, state, STATE_UPDATE_AUTOMATIC);
  notify_key(&event);
#else
  notify_key(&driver->seat, &now, key, state, STATE_UPDATE_AUTOMATIC);
#endif
}

// The keys of a chord go down in order and come up in reverse, as a user presses them.
static void press_keys(struct driver *driver, const uint32_t *keys, size_t count) {
  for (size_t i = 0; i < count; ++i) set_key(driver, keys[i], WL_KEYBOARD_KEY_STATE_PRESSED);
  for (size_t i = count; i > 0; --i) set_key(driver, keys[i - 1], WL_KEYBOARD_KEY_STATE_RELEASED);
}

static void answer(struct connection *connection, const char *request) {
  struct driver *driver = connection->driver;
  char text[160];
  if (strcmp(request, "configured") == 0) {
    snprintf(text, sizeof text, "%d %d\n", driver->configured_maximized ? 1 : 0, driver->configured_fullscreen ? 1 : 0);
    driver->configured_maximized = false;
    driver->configured_fullscreen = false;
    reply(connection, text);
    return;
  }
  struct weston_view *view = application_view(driver);
  if (view == NULL) {
    reply(connection, "none\n");
    return;
  }
  struct weston_desktop_surface *surface = weston_surface_get_desktop_surface(view->surface);
  struct weston_geometry geometry = weston_desktop_surface_get_geometry(surface);
  double left, top;
  surface_to_output(view, geometry.x, geometry.y, &left, &top);
  double x, y;
  if (strcmp(request, "window") == 0) {
    const char *app_id = weston_desktop_surface_get_app_id(surface);
    snprintf(text, sizeof text, "%d %d %d %d %d %d %s\n", (int)left, (int)top, geometry.width, geometry.height,
             weston_desktop_surface_get_maximized(surface) ? 1 : 0,
             weston_desktop_surface_get_fullscreen(surface) ? 1 : 0, app_id != NULL ? app_id : "");
    reply(connection, text);

  } else if (sscanf(request, "click %lf %lf", &x, &y) == 2) {
    press(driver, left + x, top + y);
    reply(connection, "ok\n");
  } else if (strcmp(request, "fullscreen") == 0) {
    // Super is the shell's binding modifier when weston runs without a configuration.
    static const uint32_t chord[] = {KEY_LEFTMETA, KEY_LEFTSHIFT, KEY_F};
    press_keys(driver, chord, sizeof chord / sizeof chord[0]);
    reply(connection, "ok\n");
  } else {
    reply(connection, "unknown\n");
  }
}

static int read_requests(int fd, uint32_t mask, void *data) {
  struct connection *connection = data;
  ssize_t got = read(fd, connection->line + connection->length, sizeof connection->line - 1 - connection->length);
  if (got <= 0 || (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) != 0) {
    wl_event_source_remove(connection->reading);
    close(connection->fd);
    free(connection);
    return 0;
  }
  connection->length += (size_t)got;
  connection->line[connection->length] = '\0';
  char *end;
  while ((end = strchr(connection->line, '\n')) != NULL) {
    *end = '\0';
    answer(connection, connection->line);
    size_t rest = connection->length - (size_t)(end + 1 - connection->line);
    memmove(connection->line, end + 1, rest);
    connection->length = rest;
    connection->line[rest] = '\0';
  }
  // A line longer than the buffer is no request of ours: drop it.
  if (connection->length == sizeof connection->line - 1) connection->length = 0;
  return 0;
}

static int accept_connection(int fd, uint32_t mask, void *data) {
  (void)mask;
  struct driver *driver = data;
  int accepted = accept4(fd, NULL, NULL, SOCK_CLOEXEC);
  if (accepted < 0) return 0;
  struct connection *connection = calloc(1, sizeof *connection);
  if (connection == NULL) {
    close(accepted);
    return 0;
  }
  connection->driver = driver;
  connection->fd = accepted;
  connection->reading = wl_event_loop_add_fd(wl_display_get_event_loop(driver->compositor->wl_display), accepted,
                                             WL_EVENT_READABLE, read_requests, connection);
  return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]) {
  (void)argc;
  (void)argv;
  const char *path = getenv("WESTON_DRIVER_SOCKET");
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (path == NULL || strlen(path) >= sizeof address.sun_path) return -1;
  strcpy(address.sun_path, path);

  struct driver *driver = calloc(1, sizeof *driver);
  if (driver == NULL) return -1;
  driver->compositor = compositor;
  weston_seat_init(&driver->seat, compositor, "driver");
  // Before any window maps: the shell gives a new window the focus of every seat with a keyboard.
  if (weston_seat_init_pointer(&driver->seat) != 0 || weston_seat_init_keyboard(&driver->seat, NULL) != 0) return -1;
  wl_display_add_protocol_logger(compositor->wl_display, protocol_message, driver);

  driver->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (driver->listener < 0 || bind(driver->listener, (struct sockaddr *)&address, sizeof address) != 0 ||
      listen(driver->listener, 4) != 0) {
    return -1;
  }
  driver->accepting = wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), driver->listener,
                                           WL_EVENT_READABLE, accept_connection, driver);
  return 0;
}
