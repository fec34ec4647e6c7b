#include "ui/qt/gnome_settings.h"

#include <dlfcn.h>
#include <gio/gio.h>

namespace orvandale::ui::qt {

namespace {

// GIO's few functions that reading a setting takes, looked up in the library loaded at run
// time. Linking GIO would load it, GObject's type system and four more libraries into every
// start of the program, on every desktop; only GNOME's sessions read a setting.
struct Gio {
  decltype(&g_settings_schema_source_get_default) sourceGetDefault = nullptr;
  decltype(&g_settings_schema_source_lookup) sourceLookup = nullptr;
  decltype(&g_settings_schema_has_key) schemaHasKey = nullptr;
  decltype(&g_settings_schema_unref) schemaUnref = nullptr;
  decltype(&g_settings_new_full) settingsNewFull = nullptr;
  decltype(&g_settings_get_string) settingsGetString = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_free) free = nullptr;
};

template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// GIO's functions, or nothing when the library or one of them is missing. Loaded once and
// kept for the life of the process (GIO cannot be unloaded).
const Gio* gio() {
  static const Gio* const loaded = []() -> const Gio* {
    void* library = ::dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Gio functions;
    // GObject's and GLib's functions are found through GIO, which depends on both.
    const bool complete = find(library, "g_settings_schema_source_get_default", functions.sourceGetDefault) &&
                          find(library, "g_settings_schema_source_lookup", functions.sourceLookup) &&
                          find(library, "g_settings_schema_has_key", functions.schemaHasKey) &&
                          find(library, "g_settings_schema_unref", functions.schemaUnref) &&
                          find(library, "g_settings_new_full", functions.settingsNewFull) &&
                          find(library, "g_settings_get_string", functions.settingsGetString) &&
                          find(library, "g_object_unref", functions.objectUnref) &&
                          find(library, "g_free", functions.free);
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

}  // namespace

std::string gnomeSetting(const char* schemaName, const char* key) {
  const Gio* functions = gio();
  if (functions == nullptr) return {};
  GSettingsSchemaSource* source = functions->sourceGetDefault();
  if (source == nullptr) return {};
  GSettingsSchema* schema = functions->sourceLookup(source, schemaName, TRUE);
  if (schema == nullptr) return {};
  GSettings* settings =
      functions->schemaHasKey(schema, key) ? functions->settingsNewFull(schema, nullptr, nullptr) : nullptr;
  functions->schemaUnref(schema);
  if (settings == nullptr) return {};
  gchar* value = functions->settingsGetString(settings, key);
  std::string text = value != nullptr ? value : "";
  functions->free(value);
  functions->objectUnref(settings);
  return text;
}

}  // namespace orvandale::ui::qt
