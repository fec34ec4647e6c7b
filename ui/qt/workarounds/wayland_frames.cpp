#include "ui/qt/workarounds/wayland_frames.h"

#include <qpa/qplatformnativeinterface.h>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

namespace orvandale::ui::qt {

namespace {

// wp_viewporter and wp_viewport (the stable viewporter protocol, version 1), declared as
// wayland-scanner would: four requests do not need the protocol's XML and a generated file.
extern const wl_interface viewportInterface;
const wl_interface* viewporterTypes[] = {nullptr, nullptr, nullptr, nullptr, &viewportInterface, &wl_surface_interface};
const wl_message viewporterRequests[] = {{"destroy", "", viewporterTypes}, {"get_viewport", "no", viewporterTypes + 4}};
const wl_interface viewporterInterface = {"wp_viewporter", 1, 2, viewporterRequests, 0, nullptr};
const wl_message viewportRequests[] = {{"destroy", "", viewporterTypes},
                                       {"set_source", "ffff", viewporterTypes},
                                       {"set_destination", "ii", viewporterTypes}};
const wl_interface viewportInterface = {"wp_viewport", 1, 3, viewportRequests, 0, nullptr};
constexpr uint32_t viewporterDestroy = 0;
constexpr uint32_t viewporterGetViewport = 1;
constexpr uint32_t viewportDestroy = 0;
constexpr uint32_t viewportSetSource = 1;
constexpr uint32_t viewportSetDestination = 2;

wl_display* displayOfTheApplication() {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

wl_surface* surfaceOf(QWindow* window) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  return native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window)) : nullptr;
}

// How often the compositor is asked whether it still draws the window, and how long it may take
// to answer while it does: Qt allows its own frame callbacks 100 ms; a compositor under load is
// given more.
constexpr qint64 askEveryMilliseconds = 5000;
constexpr qint64 answerWithinMilliseconds = 500;

}  // namespace

// The compositor's objects for one window's sub-surfaces, bound on a queue of their own as the
// compositor announces them, and whether the compositor still draws the window.
struct WaylandFrames::Connection {
  QWindow* window = nullptr;
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_display* wrapper = nullptr;  // the display, its new objects on `queue`
  wl_registry* registry = nullptr;
  wl_callback* announced = nullptr;  // answered once the compositor has named its globals
  bool known = false;
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wl_shm* shm = nullptr;
  wl_proxy* viewporter = nullptr;
  // KWin (6.3 at least) composites a sub-surface's commit that brings no new buffer only when the
  // surface waits for a frame callback: there every frame asks for one, still far cheaper than a
  // commit of the window. KWin is known by its own decoration protocol.
  bool everyFrameAsks = false;
  // A frame callback asked for now and then with a sub-surface's commit: one that goes
  // unanswered tells that the compositor no longer draws the window (minimised, hidden, on
  // another workspace), which Qt learns only from its own, and Qt no longer commits the window.
  wl_callback* drawn = nullptr;
  wl_surface* drawnOn = nullptr;
  QElapsedTimer askedAt;
  QElapsedTimer answeredAt;

  ~Connection() {
    // Qt's connection goes with the application; after it, there is nothing left to destroy.
    if (QCoreApplication::closingDown() || displayOfTheApplication() != display) return;
    if (drawn) wl_callback_destroy(drawn);
    if (announced) wl_callback_destroy(announced);
    if (viewporter) wl_proxy_marshal_flags(viewporter, viewporterDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (shm) wl_shm_destroy(shm);
    if (subcompositor) wl_subcompositor_destroy(subcompositor);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (wrapper) wl_proxy_wrapper_destroy(wrapper);
    wl_display_flush(display);
    // Events still queued for these objects go with the queue.
    if (queue) wl_event_queue_destroy(queue);
  }

  bool ready() {
    // Qt's event thread reads everything the compositor sends and queues what is for these
    // objects here; dispatching it is the main thread's, never a wait.
    if (wl_display_dispatch_queue_pending(display, queue) < 0) return false;
    return known && compositor && subcompositor && shm && viewporter;
  }

  bool drawnStill() const { return !drawn || !askedAt.hasExpired(answerWithinMilliseconds); }

  // Asks with `surface`'s next commit whether the compositor draws it, unless it was asked lately.
  void askWhetherDrawn(wl_surface* surface);
  void forget(wl_surface* surface) {
    if (drawnOn != surface) return;
    if (drawn) wl_callback_destroy(drawn);
    drawn = nullptr;
    drawnOn = nullptr;
  }

  // A buffer holding `sheet`, in the compositor's ARGB8888 (premultiplied, as Qt's).
  wl_buffer* bufferOf(const QImage& sheet) const {
    const QImage pixels = sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto bytes = static_cast<size_t>(pixels.sizeInBytes());
    const int fd = ::memfd_create("orvandale-frames", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    wl_buffer* made = nullptr;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
      void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (memory != MAP_FAILED) {
        std::memcpy(memory, pixels.constBits(), bytes);
        ::munmap(memory, bytes);  // never written again: the compositor's mapping is its own
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
        made = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(),
                                         static_cast<int32_t>(pixels.bytesPerLine()), WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
      }
    }
    ::close(fd);
    return made;
  }
};

// One widget's sub-surface, while it is shown.
struct WaylandFrames::Shown {
  wl_surface* parent = nullptr;
  wl_surface* surface = nullptr;
  wl_subsurface* subsurface = nullptr;
  wl_proxy* viewport = nullptr;
  wl_buffer* buffer = nullptr;
  wl_buffer* retired = nullptr;  // replaced by `buffer`, destroyed with the next commit
  qint64 sheetKey = 0;
  QSize frameSize;  // one frame, in buffer pixels
  QRect placed;     // in the parent surface's coordinates

  Shown(const Connection& connection, wl_surface* on) : parent(on) {
    surface = wl_compositor_create_surface(connection.compositor);
    // The pointer goes to the window beneath, as it does where Qt draws what is shown here.
    wl_region* nothing = wl_compositor_create_region(connection.compositor);
    wl_surface_set_input_region(surface, nothing);
    wl_region_destroy(nothing);
    viewport = wl_proxy_marshal_flags(connection.viewporter, viewporterGetViewport, &viewportInterface,
                                      wl_proxy_get_version(connection.viewporter), 0, nullptr, surface);
    subsurface = wl_subcompositor_get_subsurface(connection.subcompositor, surface, parent);
    wl_subsurface_set_desync(subsurface);
  }

  // Takes the sub-surface away at once (unmapped without a commit of the window).
  void destroy(Connection& connection) {
    connection.forget(surface);
    wl_proxy_marshal_flags(viewport, viewportDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_subsurface_destroy(subsurface);
    wl_surface_destroy(surface);
    if (buffer) wl_buffer_destroy(buffer);
    if (retired) wl_buffer_destroy(retired);
    wl_display_flush(connection.display);
  }
};

namespace {

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* connection = static_cast<WaylandFrames::Connection*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !connection->compositor) {
    // Version 4 has damage in buffer coordinates, which a moved viewport needs (see show).
    connection->compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min<uint32_t>(version, 4)));
  } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !connection->subcompositor) {
    connection->subcompositor =
        static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !connection->shm) {
    connection->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, viewporterInterface.name) == 0 && !connection->viewporter) {
    connection->viewporter = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &viewporterInterface, 1));
  } else if (std::strcmp(interface, "org_kde_kwin_server_decoration_manager") == 0) {
    connection->everyFrameAsks = true;
  }
}

void unannounce(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {announce, unannounce};

void allAnnounced(void* data, wl_callback* callback, uint32_t) {
  auto* connection = static_cast<WaylandFrames::Connection*>(data);
  connection->known = true;
  wl_callback_destroy(callback);
  connection->announced = nullptr;
}

const wl_callback_listener announcedListener = {allAnnounced};

void frameDrawn(void* data, wl_callback* callback, uint32_t) {
  auto* connection = static_cast<WaylandFrames::Connection*>(data);
  wl_callback_destroy(callback);
  connection->drawn = nullptr;
  connection->drawnOn = nullptr;
  connection->answeredAt.start();
}

const wl_callback_listener drawnListener = {frameDrawn};

// The connection of `window`'s sub-surfaces, shared by all of its widgets.
std::shared_ptr<WaylandFrames::Connection> connectionOf(QWindow* window) {
  static std::map<QWindow*, std::weak_ptr<WaylandFrames::Connection>> connections;
  if (auto shared = connections[window].lock()) return shared;
  wl_display* display = window ? displayOfTheApplication() : nullptr;
  if (!display) return nullptr;
  auto connection = std::make_shared<WaylandFrames::Connection>();
  connection->window = window;
  connection->display = display;
  // A queue of these objects' own: Qt dispatches none of their events, nor these with its own.
  connection->queue = wl_display_create_queue(display);
  connection->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(connection->wrapper), connection->queue);
  connection->registry = wl_display_get_registry(connection->wrapper);
  wl_registry_add_listener(connection->registry, &registryListener, connection.get());
  connection->announced = wl_display_sync(connection->wrapper);
  wl_callback_add_listener(connection->announced, &announcedListener, connection.get());
  wl_display_flush(display);
  connections[window] = connection;
  return connection;
}

}  // namespace

void WaylandFrames::Connection::askWhetherDrawn(wl_surface* surface) {
  // One answer every few seconds: each wakes both of Qt's event threads.
  if (drawn || (!everyFrameAsks && answeredAt.isValid() && !answeredAt.hasExpired(askEveryMilliseconds))) return;
  drawn = wl_surface_frame(surface);
  drawnOn = surface;
  wl_callback_add_listener(drawn, &drawnListener, this);
  askedAt.start();
}

std::unique_ptr<WaylandFrames> WaylandFrames::over(QWidget* widget) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
  return std::unique_ptr<WaylandFrames>(new WaylandFrames(widget));
}

WaylandFrames::WaylandFrames(QWidget* widget) : widget_(widget) {}

WaylandFrames::~WaylandFrames() {
  if (shown_ && connection_ && !QCoreApplication::closingDown()) shown_->destroy(*connection_);
}

bool WaylandFrames::show(const QImage& sheet, int frames, int frame, bool& needsWindowCommit) {
  needsWindowCommit = false;
  QWindow* window = widget_->window()->windowHandle();
  if (window != window_) {
    hide();
    connection_ = connectionOf(window);
    window_ = window;
  }
  if (!connection_) return false;
  Connection& c = *connection_;
  // An unexposed window (minimised, hidden) is drawn when it is exposed again; until then what
  // it shows would only cost the wake-ups of the compositor's answers.
  if (frames < 1 || sheet.isNull() || sheet.width() % frames != 0 || !window->isExposed() || !c.ready()) {
    return false;
  }
  // Unanswered: the compositor no longer draws the window. Qt draws it until it learns the same
  // from its own frame callback and takes the window as unexposed.
  if (!c.drawnStill()) return false;
  wl_surface* parent = surfaceOf(window);
  // Qt makes the window's surface anew when it shows it again; a sub-surface goes with the old.
  if (shown_ && shown_->parent != parent) hide();
  if (!parent) return false;
  if (!shown_) {
    shown_ = std::make_unique<Shown>(c, parent);
    needsWindowCommit = true;
  }
  Shown& s = *shown_;
  const QRect area(widget_->mapTo(widget_->window(), QPoint(0, 0)), widget_->size());
  if (sheet.cacheKey() != s.sheetKey) {
    wl_buffer* made = c.bufferOf(sheet);
    if (!made) {
      hide();
      return false;
    }
    // Destroyed once the new one is committed: the compositor may still be showing it.
    if (s.retired) wl_buffer_destroy(s.retired);
    s.retired = std::exchange(s.buffer, made);
    s.sheetKey = sheet.cacheKey();
    s.frameSize = QSize(sheet.width() / frames, sheet.height());
    wl_surface_attach(s.surface, s.buffer, 0, 0);
    // Opaque: what is shown is drawn over the window's own ground.
    wl_region* whole = wl_compositor_create_region(c.compositor);
    wl_region_add(whole, 0, 0, area.width(), area.height());
    wl_surface_set_opaque_region(s.surface, whole);
    wl_region_destroy(whole);
  }
  // The window's surface holds the title bar Qt draws, where it draws one, above and beside the
  // widgets' area.
  const QMargins decoration = window->frameMargins();
  const QRect placed = area.translated(decoration.left(), decoration.top());
  if (placed.topLeft() != s.placed.topLeft()) {
    wl_subsurface_set_position(s.subsurface, placed.x(), placed.y());
    needsWindowCommit = true;
  }
  if (placed.size() != s.placed.size()) {
    wl_proxy_marshal_flags(s.viewport, viewportSetDestination, nullptr, wl_proxy_get_version(s.viewport), 0,
                           placed.width(), placed.height());
  }
  s.placed = placed;
  const int width = s.frameSize.width();
  wl_proxy_marshal_flags(s.viewport, viewportSetSource, nullptr, wl_proxy_get_version(s.viewport), 0,
                         wl_fixed_from_int(std::clamp(frame, 0, frames - 1) * width), wl_fixed_from_int(0),
                         wl_fixed_from_int(width), wl_fixed_from_int(s.frameSize.height()));
  // The whole sheet is damaged, in buffer coordinates: mutter 43 redraws a sub-surface whose
  // viewport moved only for damage it finds inside the new source rectangle, and maps surface
  // damage into the buffer without the rectangle's offset; weston redraws either way.
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(s.surface)) >= 4) {
    wl_surface_damage_buffer(s.surface, 0, 0, INT32_MAX, INT32_MAX);
  } else {
    wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
  }
  c.askWhetherDrawn(s.surface);
  wl_surface_commit(s.surface);
  if (s.retired) wl_buffer_destroy(std::exchange(s.retired, nullptr));
  wl_display_flush(c.display);
  return true;
}

bool WaylandFrames::hide() {
  if (!shown_) return false;
  shown_->destroy(*connection_);
  shown_.reset();
  return true;
}

}  // namespace orvandale::ui::qt
