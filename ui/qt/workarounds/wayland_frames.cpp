#include "ui/qt/workarounds/wayland_frames.h"

#include <qpa/qplatformnativeinterface.h>
#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

namespace orvandale::ui::qt {

namespace {

// libwayland-client's calls, taken from the library that Qt's Wayland client has loaded: the
// program does not link it, so that no other platform maps it (nor libffi with it) at start.
// Only its headers are used, for the types and the requests' numbers; no inline helper of theirs
// is called, as each would name the library's symbols.
struct Client {
  decltype(&wl_proxy_marshal_flags) marshalFlags = nullptr;
  decltype(&wl_proxy_add_listener) addListener = nullptr;
  decltype(&wl_proxy_get_version) version = nullptr;
  decltype(&wl_proxy_destroy) destroy = nullptr;
  decltype(&wl_proxy_create_wrapper) createWrapper = nullptr;
  decltype(&wl_proxy_wrapper_destroy) destroyWrapper = nullptr;
  decltype(&wl_proxy_set_queue) setQueue = nullptr;
  decltype(&wl_display_create_queue) createQueue = nullptr;
  decltype(&wl_event_queue_destroy) destroyQueue = nullptr;
  decltype(&wl_display_dispatch_queue_pending) dispatchPending = nullptr;
  decltype(&wl_display_flush) flush = nullptr;
  const wl_interface* registry = nullptr;
  const wl_interface* callback = nullptr;
  const wl_interface* compositor = nullptr;
  const wl_interface* subcompositor = nullptr;
  const wl_interface* subsurface = nullptr;
  const wl_interface* surface = nullptr;
  const wl_interface* region = nullptr;
  const wl_interface* shm = nullptr;
  const wl_interface* shmPool = nullptr;
  const wl_interface* buffer = nullptr;
  // wp_viewporter and wp_viewport (the stable viewporter protocol, version 1), declared as
  // wayland-scanner would: four requests do not need the protocol's XML and a generated file.
  const wl_interface* viewporterTypes[6] = {};
  wl_message viewporterRequests[2] = {};
  wl_interface viewporter = {};
  wl_message viewportRequests[3] = {};
  wl_interface viewport = {};
  // wp_alpha_modifier_v1 and wp_alpha_modifier_surface_v1 (staging, version 1), likewise.
  const wl_interface* alphaTypes[2] = {};
  wl_message alphaModifierRequests[2] = {};
  wl_interface alphaModifier = {};
  wl_message alphaSurfaceRequests[2] = {};
  wl_interface alphaSurface = {};
};

template <class Function>
bool take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

bool take(void* library, const char* name, const wl_interface*& interface) {
  interface = static_cast<const wl_interface*>(::dlsym(library, name));
  return interface != nullptr;
}

// The calls, or nothing where the process has no libwayland-client loaded.
const Client* client() {
  static const std::unique_ptr<Client> loaded = []() -> std::unique_ptr<Client> {
    void* library = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library) return nullptr;
    auto c = std::make_unique<Client>();
    const bool all =
        take(library, "wl_proxy_marshal_flags", c->marshalFlags) &&
        take(library, "wl_proxy_add_listener", c->addListener) && take(library, "wl_proxy_get_version", c->version) &&
        take(library, "wl_proxy_destroy", c->destroy) && take(library, "wl_proxy_create_wrapper", c->createWrapper) &&
        take(library, "wl_proxy_wrapper_destroy", c->destroyWrapper) &&
        take(library, "wl_proxy_set_queue", c->setQueue) && take(library, "wl_display_create_queue", c->createQueue) &&
        take(library, "wl_event_queue_destroy", c->destroyQueue) &&
        take(library, "wl_display_dispatch_queue_pending", c->dispatchPending) &&
        take(library, "wl_display_flush", c->flush) && take(library, "wl_registry_interface", c->registry) &&
        take(library, "wl_callback_interface", c->callback) &&
        take(library, "wl_compositor_interface", c->compositor) &&
        take(library, "wl_subcompositor_interface", c->subcompositor) &&
        take(library, "wl_subsurface_interface", c->subsurface) && take(library, "wl_surface_interface", c->surface) &&
        take(library, "wl_region_interface", c->region) && take(library, "wl_shm_interface", c->shm) &&
        take(library, "wl_shm_pool_interface", c->shmPool) && take(library, "wl_buffer_interface", c->buffer);
    if (!all) return nullptr;
    c->viewporterTypes[4] = &c->viewport;
    c->viewporterTypes[5] = c->surface;
    c->viewporterRequests[0] = {"destroy", "", c->viewporterTypes};
    c->viewporterRequests[1] = {"get_viewport", "no", c->viewporterTypes + 4};
    c->viewporter = {"wp_viewporter", 1, 2, c->viewporterRequests, 0, nullptr};
    c->viewportRequests[0] = {"destroy", "", c->viewporterTypes};
    c->viewportRequests[1] = {"set_source", "ffff", c->viewporterTypes};
    c->viewportRequests[2] = {"set_destination", "ii", c->viewporterTypes};
    c->viewport = {"wp_viewport", 1, 3, c->viewportRequests, 0, nullptr};
    c->alphaTypes[0] = &c->alphaSurface;
    c->alphaTypes[1] = c->surface;
    c->alphaModifierRequests[0] = {"destroy", "", c->viewporterTypes};
    c->alphaModifierRequests[1] = {"get_surface", "no", c->alphaTypes};
    c->alphaModifier = {"wp_alpha_modifier_v1", 1, 2, c->alphaModifierRequests, 0, nullptr};
    c->alphaSurfaceRequests[0] = {"destroy", "", c->viewporterTypes};
    c->alphaSurfaceRequests[1] = {"set_multiplier", "u", c->viewporterTypes};
    c->alphaSurface = {"wp_alpha_modifier_surface_v1", 1, 2, c->alphaSurfaceRequests, 0, nullptr};
    return c;
  }();
  return loaded.get();
}

constexpr uint32_t viewporterDestroy = 0;
constexpr uint32_t viewporterGetViewport = 1;
constexpr uint32_t viewportDestroy = 0;
constexpr uint32_t viewportSetSource = 1;
constexpr uint32_t viewportSetDestination = 2;
constexpr uint32_t alphaModifierDestroy = 0;
constexpr uint32_t alphaModifierGetSurface = 1;
constexpr uint32_t alphaSurfaceDestroy = 0;
constexpr uint32_t alphaSurfaceSetMultiplier = 1;

// A request `opcode` on `proxy`, at the proxy's version; `made` is the interface of the object it
// makes, if any (its new id is the null among `arguments`).
template <class Proxy, class... Arguments>
wl_proxy* send(Proxy* proxy, uint32_t opcode, const wl_interface* made, Arguments... arguments) {
  const Client& c = *client();
  auto* target = reinterpret_cast<wl_proxy*>(proxy);
  return c.marshalFlags(target, opcode, made, c.version(target), 0, arguments...);
}

// A destructor request `opcode`: the proxy goes with it.
template <class Proxy>
void sendDestroy(Proxy* proxy, uint32_t opcode) {
  const Client& c = *client();
  auto* target = reinterpret_cast<wl_proxy*>(proxy);
  c.marshalFlags(target, opcode, nullptr, c.version(target), WL_MARSHAL_FLAG_DESTROY);
}

// An object without a destructor request, forgotten on this side.
template <class Proxy>
void forgetProxy(Proxy* proxy) {
  client()->destroy(reinterpret_cast<wl_proxy*>(proxy));
}

template <class Proxy, class Listener>
void listen(Proxy* proxy, const Listener& listener, void* data) {
  // A listener is a table of functions, as libwayland takes it.
  client()->addListener(reinterpret_cast<wl_proxy*>(proxy),
                        reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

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
  // KWin composites a sub-surface's commit that brings no new buffer only where the commit asks
  // for a frame callback or changes the surface's opacity or size (a new source rectangle alone
  // leaves the old frame on the screen). KWin is known by its own decoration protocol. Each of
  // the frames of an animation changes what the compositor answers with nothing: where KWin
  // offers wp_alpha_modifier_v1 (6.3 does, 5.27 does not), the opacity, between 1 and 1 - 2^-32,
  // which no output can tell apart; elsewhere, where the sheet's corners are one colour (the
  // ground around the wheel), the size: every other frame reaches one row further down, over
  // the window's own ground, with a row of that colour added below the sheet. Failing both,
  // every frame asks for a frame callback, whose answer wakes the program about as often as
  // Qt's commit of the window would.
  bool kwin = false;
  wl_proxy* alphaModifier = nullptr;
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
    if (drawn) forgetProxy(drawn);
    if (announced) forgetProxy(announced);
    if (viewporter) sendDestroy(viewporter, viewporterDestroy);
    if (alphaModifier) sendDestroy(alphaModifier, alphaModifierDestroy);
    if (shm) forgetProxy(shm);
    if (subcompositor) sendDestroy(subcompositor, WL_SUBCOMPOSITOR_DESTROY);
    if (compositor) forgetProxy(compositor);
    if (registry) forgetProxy(registry);
    if (wrapper) client()->destroyWrapper(wrapper);
    client()->flush(display);
    // Events still queued for these objects go with the queue.
    if (queue) client()->destroyQueue(queue);
  }

  bool ready() {
    // Qt's event thread reads everything the compositor sends and queues what is for these
    // objects here; dispatching it is the main thread's, never a wait.
    if (client()->dispatchPending(display, queue) < 0) return false;
    return known && compositor && subcompositor && shm && viewporter;
  }

  bool drawnStill() const { return !drawn || !askedAt.hasExpired(answerWithinMilliseconds); }

  // The window's sub-surfaces that show frames of an animation. A still (the elapsed line) is
  // shown on a sub-surface of its own only while one does. With the line kept on its sub-surface
  // after the wheel stopped, gnome-shell 43 now and then moved a window the user had dragged
  // back to where it had first placed it, as the phase changed (1 run in 6 of the test with both
  // cores busy), and the user's next click on the title bar met the desktop; why is not known.
  int animated = 0;

  // Asks with `surface`'s next commit whether the compositor draws it, unless it was asked lately.
  // `everyFrame`: whatever the last answer's age.
  void askWhetherDrawn(wl_surface* surface, bool everyFrame);
  void forget(wl_surface* surface) {
    if (drawnOn != surface) return;
    if (drawn) forgetProxy(drawn);
    drawn = nullptr;
    drawnOn = nullptr;
  }
};

// One widget's sub-surface, while it is shown.
struct WaylandFrames::Shown {
  wl_surface* parent = nullptr;
  wl_surface* surface = nullptr;
  wl_subsurface* subsurface = nullptr;
  wl_proxy* viewport = nullptr;
  wl_proxy* alpha = nullptr;  // under KWin, where it can: the opacity that makes it composite a frame
  bool nearlyOpaque = false;  // the opacity last set, 1 - 2^-32 rather than 1
  bool footed = false;        // a row of the ground was added below the sheet (see kwin)
  bool footShown = false;     // the last frame reached down over that row
  QSize destination;          // the surface's size last set
  // Two buffers of the sheet's size, the two halves of one shared-memory pool, written in turn: a
  // new sheet goes into the one the compositor has released. Nothing is made or destroyed for a new sheet of the
  // same size, so the compositor's only answer is the release of a buffer (each object destroyed
  // would be answered too).
  struct Slot {
    wl_buffer* buffer = nullptr;
    bool held = false;  // attached, and not released since
  };
  std::array<Slot, 2> halves;
  wl_shm_pool* pool = nullptr;
  void* memory = MAP_FAILED;
  size_t slotBytes = 0;
  QSize sheetSize;  // in buffer pixels
  qint64 sheetKey = 0;
  bool animated = false;  // shows frames of an animation, not a still
  QSize frameSize;        // one frame, in buffer pixels
  QRect placed;           // in the parent surface's coordinates

  Shown(const Connection& connection, wl_surface* on) : parent(on) {
    surface = reinterpret_cast<wl_surface*>(
        send(connection.compositor, WL_COMPOSITOR_CREATE_SURFACE, client()->surface, nullptr));
    // The pointer goes to the window beneath, as it does where Qt draws what is shown here.
    auto* nothing = reinterpret_cast<wl_region*>(
        send(connection.compositor, WL_COMPOSITOR_CREATE_REGION, client()->region, nullptr));
    send(surface, WL_SURFACE_SET_INPUT_REGION, nullptr, nothing);
    sendDestroy(nothing, WL_REGION_DESTROY);
    viewport = send(connection.viewporter, viewporterGetViewport, &client()->viewport, nullptr, surface);
    subsurface = reinterpret_cast<wl_subsurface*>(send(connection.subcompositor, WL_SUBCOMPOSITOR_GET_SUBSURFACE,
                                                       client()->subsurface, nullptr, surface, parent));
    send(subsurface, WL_SUBSURFACE_SET_DESYNC, nullptr);
    if (connection.kwin && connection.alphaModifier) {
      alpha = send(connection.alphaModifier, alphaModifierGetSurface, &client()->alphaSurface, nullptr, surface);
    }
  }

  // Takes the sub-surface away at once (unmapped without a commit of the window).
  void destroy(Connection& connection) {
    connection.forget(surface);
    sendDestroy(viewport, viewportDestroy);
    if (alpha) sendDestroy(alpha, alphaSurfaceDestroy);
    sendDestroy(subsurface, WL_SUBSURFACE_DESTROY);
    sendDestroy(surface, WL_SURFACE_DESTROY);
    dropPixels();
    client()->flush(connection.display);
  }

  void dropPixels() {
    for (Slot& slot : halves) {
      if (slot.buffer) sendDestroy(slot.buffer, WL_BUFFER_DESTROY);
      slot = {};
    }
    if (pool) sendDestroy(pool, WL_SHM_POOL_DESTROY);
    pool = nullptr;
    if (memory != MAP_FAILED) ::munmap(memory, 2 * slotBytes);
    memory = MAP_FAILED;
    sheetSize = {};
  }

  // Two buffers for sheets of `size` (ARGB8888, as Qt's premultiplied ARGB32).
  bool makePixels(const Connection& connection, QSize size, int stride);
  // Attaches `sheet` in a buffer the compositor does not hold; false when both are held.
  bool put(const Connection& connection, const QImage& sheet);
};

namespace {

// Whether the four corners of `image` are one colour, the ground around what it shows.
bool cornersAlike(const QImage& image) {
  const QRgb corner = image.pixel(0, 0);
  const int right = image.width() - 1, bottom = image.height() - 1;
  return image.pixel(right, 0) == corner && image.pixel(0, bottom) == corner && image.pixel(right, bottom) == corner;
}

void released(void* data, wl_buffer*) { static_cast<WaylandFrames::Shown::Slot*>(data)->held = false; }

const wl_buffer_listener releasedListener = {released};

}  // namespace

bool WaylandFrames::Shown::makePixels(const Connection& connection, QSize size, int stride) {
  dropPixels();
  slotBytes = static_cast<size_t>(stride) * static_cast<size_t>(size.height());
  const int fd = ::memfd_create("orvandale-frames", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (::ftruncate(fd, static_cast<off_t>(2 * slotBytes)) == 0) {
    memory = ::mmap(nullptr, 2 * slotBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (memory != MAP_FAILED) {
    pool = reinterpret_cast<wl_shm_pool*>(
        send(connection.shm, WL_SHM_CREATE_POOL, client()->shmPool, nullptr, fd, static_cast<int32_t>(2 * slotBytes)));
    for (std::size_t i = 0; i < halves.size(); ++i) {
      halves[i].buffer = reinterpret_cast<wl_buffer*>(send(pool, WL_SHM_POOL_CREATE_BUFFER, client()->buffer, nullptr,
                                                           static_cast<int32_t>(i * slotBytes), size.width(),
                                                           size.height(), stride, WL_SHM_FORMAT_ARGB8888));
      listen(halves[i].buffer, releasedListener, &halves[i]);
    }
    sheetSize = size;
  }
  ::close(fd);
  return memory != MAP_FAILED;
}

bool WaylandFrames::Shown::put(const Connection& connection, const QImage& sheet) {
  const QImage pixels = sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (pixels.size() != sheetSize && !makePixels(connection, pixels.size(), static_cast<int>(pixels.bytesPerLine()))) {
    return false;
  }
  // Written only while the compositor does not hold it.
  const auto free = std::find_if(halves.begin(), halves.end(), [](const Slot& slot) { return !slot.held; });
  if (free == halves.end()) return false;
  std::memcpy(static_cast<char*>(memory) + (free - halves.begin()) * slotBytes, pixels.constBits(), slotBytes);
  send(surface, WL_SURFACE_ATTACH, nullptr, free->buffer, 0, 0);
  free->held = true;
  return true;
}

namespace {

// Binds global `name` as `interface` at `version` (the new object's, not the registry's).
wl_proxy* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t version) {
  return client()->marshalFlags(reinterpret_cast<wl_proxy*>(registry), WL_REGISTRY_BIND, interface, version, 0, name,
                                interface->name, version, nullptr);
}

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* connection = static_cast<WaylandFrames::Connection*>(data);
  const Client& c = *client();
  if (std::strcmp(interface, c.compositor->name) == 0 && !connection->compositor) {
    // Version 4 has damage in buffer coordinates, which a moved viewport needs (see show).
    connection->compositor =
        reinterpret_cast<wl_compositor*>(bind(registry, name, c.compositor, std::min<uint32_t>(version, 4)));
  } else if (std::strcmp(interface, c.subcompositor->name) == 0 && !connection->subcompositor) {
    connection->subcompositor = reinterpret_cast<wl_subcompositor*>(bind(registry, name, c.subcompositor, 1));
  } else if (std::strcmp(interface, c.shm->name) == 0 && !connection->shm) {
    connection->shm = reinterpret_cast<wl_shm*>(bind(registry, name, c.shm, 1));
  } else if (std::strcmp(interface, c.viewporter.name) == 0 && !connection->viewporter) {
    connection->viewporter = bind(registry, name, &c.viewporter, 1);
  } else if (std::strcmp(interface, c.alphaModifier.name) == 0 && !connection->alphaModifier) {
    connection->alphaModifier = bind(registry, name, &c.alphaModifier, 1);
  } else if (std::strcmp(interface, "org_kde_kwin_server_decoration_manager") == 0) {
    connection->kwin = true;
  }
}

void unannounce(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {announce, unannounce};

void allAnnounced(void* data, wl_callback* callback, uint32_t) {
  auto* connection = static_cast<WaylandFrames::Connection*>(data);
  connection->known = true;
  forgetProxy(callback);
  connection->announced = nullptr;
}

const wl_callback_listener announcedListener = {allAnnounced};

void frameDrawn(void* data, wl_callback* callback, uint32_t) {
  auto* connection = static_cast<WaylandFrames::Connection*>(data);
  forgetProxy(callback);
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
  connection->display = display;
  // A queue of these objects' own: Qt dispatches none of their events, nor these with its own.
  connection->queue = client()->createQueue(display);
  connection->wrapper = static_cast<wl_display*>(client()->createWrapper(display));
  client()->setQueue(reinterpret_cast<wl_proxy*>(connection->wrapper), connection->queue);
  connection->registry =
      reinterpret_cast<wl_registry*>(send(connection->wrapper, WL_DISPLAY_GET_REGISTRY, client()->registry, nullptr));
  listen(connection->registry, registryListener, connection.get());
  connection->announced =
      reinterpret_cast<wl_callback*>(send(connection->wrapper, WL_DISPLAY_SYNC, client()->callback, nullptr));
  listen(connection->announced, announcedListener, connection.get());
  client()->flush(display);
  connections[window] = connection;
  return connection;
}

}  // namespace

void WaylandFrames::Connection::askWhetherDrawn(wl_surface* surface, bool everyFrame) {
  // One answer every few seconds: each wakes both of Qt's event threads.
  if (drawn || (!everyFrame && answeredAt.isValid() && !answeredAt.hasExpired(askEveryMilliseconds))) return;
  drawn = reinterpret_cast<wl_callback*>(send(surface, WL_SURFACE_FRAME, client()->callback, nullptr));
  drawnOn = surface;
  listen(drawn, drawnListener, this);
  askedAt.start();
}

std::unique_ptr<WaylandFrames> WaylandFrames::over(QWidget* widget) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !client()) return nullptr;
  return std::unique_ptr<WaylandFrames>(new WaylandFrames(widget));
}

WaylandFrames::WaylandFrames(QWidget* widget) : widget_(widget) {}

WaylandFrames::~WaylandFrames() {
  if (connection_ && !QCoreApplication::closingDown()) hide();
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
  if (frames == 1 && (!shown_ || !shown_->animated) && c.animated == 0) {
    hide();
    return false;
  }
  const bool made = !shown_;
  if (made) {
    shown_ = std::make_unique<Shown>(c, parent);
    shown_->animated = frames > 1;
    if (shown_->animated) ++c.animated;
    needsWindowCommit = true;
  }
  Shown& s = *shown_;
  const QRect area(widget_->mapTo(widget_->window(), QPoint(0, 0)), widget_->size());
  // The window's surface holds the title bar Qt draws, where it draws one, above and beside the
  // widgets' area.
  const QMargins decoration = window->frameMargins();
  const QRect placed = area.translated(decoration.left(), decoration.top());
  const int rowsPerPoint =
      placed.height() > 1 && sheet.height() % placed.height() == 0 ? sheet.height() / placed.height() : 0;
  if (sheet.cacheKey() != s.sheetKey) {
    s.footed = c.kwin && !s.alpha && s.animated && rowsPerPoint > 0 && cornersAlike(sheet);
    QImage footed;
    if (s.footed) {
      footed = QImage(sheet.width(), sheet.height() + rowsPerPoint, QImage::Format_ARGB32_Premultiplied);
      footed.fill(QColor::fromRgba(sheet.pixel(0, 0)));
      QPainter(&footed).drawImage(0, 0, sheet);
    }
    // Both buffers still held (a compositor slow to release): the widget draws this one itself,
    // uncovered.
    if (!s.put(c, s.footed ? footed : sheet)) {
      hide();
      return false;
    }
    s.sheetKey = sheet.cacheKey();
    s.frameSize = QSize(sheet.width() / frames, sheet.height());
  }
  if (placed.topLeft() != s.placed.topLeft()) {
    send(s.subsurface, WL_SUBSURFACE_SET_POSITION, nullptr, placed.x(), placed.y());
    // A new sub-surface's being there and its place take effect with its parent's next commit,
    // made here, before it shows anything: shown first, it stood at the window's top-left corner
    // until Qt committed the window, and KWin 5.27 now and then left it drawn there. Only for a
    // new one: a move comes with a change of the window's layout, while Qt may hold a new
    // window geometry of its own not yet committed (committed here with the old buffer, it left
    // gnome-shell 43 with a window of a size between the two). The move then waits for Qt's
    // commit, which the caller brings about.
    if (made) send(parent, WL_SURFACE_COMMIT, nullptr);
    needsWindowCommit = true;
  }
  // Under KWin without the opacity: the size that makes it composite the frame.
  s.footShown = s.footed && !s.footShown;
  const int footRows = s.footShown ? rowsPerPoint : 0;
  const QSize destination(placed.width(), placed.height() + (s.footShown ? 1 : 0));
  if (destination != s.destination) {
    send(s.viewport, viewportSetDestination, nullptr, destination.width(), destination.height());
    s.destination = destination;
  }
  if (placed.size() != s.placed.size()) {
    // Opaque: what is shown is drawn over the window's own ground.
    auto* whole =
        reinterpret_cast<wl_region*>(send(c.compositor, WL_COMPOSITOR_CREATE_REGION, client()->region, nullptr));
    send(whole, WL_REGION_ADD, nullptr, 0, 0, placed.width(), placed.height());
    send(s.surface, WL_SURFACE_SET_OPAQUE_REGION, nullptr, whole);
    sendDestroy(whole, WL_REGION_DESTROY);
  }
  s.placed = placed;
  const int width = s.frameSize.width();
  send(s.viewport, viewportSetSource, nullptr, wl_fixed_from_int(std::clamp(frame, 0, frames - 1) * width),
       wl_fixed_from_int(0), wl_fixed_from_int(width), wl_fixed_from_int(s.frameSize.height() + footRows));
  // The whole sheet is damaged, in buffer coordinates: mutter 43 redraws a sub-surface whose
  // viewport moved only for damage it finds inside the new source rectangle, and maps surface
  // damage into the buffer without the rectangle's offset; weston redraws either way.
  if (client()->version(reinterpret_cast<wl_proxy*>(s.surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    send(s.surface, WL_SURFACE_DAMAGE_BUFFER, nullptr, 0, 0, INT32_MAX, INT32_MAX);
  } else {
    send(s.surface, WL_SURFACE_DAMAGE, nullptr, 0, 0, INT32_MAX, INT32_MAX);
  }
  if (s.alpha && s.animated) {
    s.nearlyOpaque = !s.nearlyOpaque;
    send(s.alpha, alphaSurfaceSetMultiplier, nullptr, s.nearlyOpaque ? UINT32_MAX - 1 : UINT32_MAX);
  }
  c.askWhetherDrawn(s.surface, c.kwin && s.animated && !s.alpha && !s.footed);
  send(s.surface, WL_SURFACE_COMMIT, nullptr);
  client()->flush(c.display);
  return true;
}

bool WaylandFrames::hide() {
  if (!shown_) return false;
  if (shown_->animated) --connection_->animated;
  shown_->destroy(*connection_);
  shown_.reset();
  return true;
}

}  // namespace orvandale::ui::qt
