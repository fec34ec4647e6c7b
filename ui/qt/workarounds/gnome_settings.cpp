#include "ui/qt/workarounds/gnome_settings.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <algorithm>
#include <string_view>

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
  decltype(&g_settings_get_value) settingsGetValue = nullptr;
  decltype(&g_variant_get_type_string) variantTypeString = nullptr;
  decltype(&g_variant_get_boolean) variantBoolean = nullptr;
  decltype(&g_variant_get_double) variantDouble = nullptr;
  decltype(&g_variant_unref) variantUnref = nullptr;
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
                          find(library, "g_settings_get_value", functions.settingsGetValue) &&
                          find(library, "g_variant_get_type_string", functions.variantTypeString) &&
                          find(library, "g_variant_get_boolean", functions.variantBoolean) &&
                          find(library, "g_variant_get_double", functions.variantDouble) &&
                          find(library, "g_variant_unref", functions.variantUnref) &&
                          find(library, "g_object_unref", functions.objectUnref) &&
                          find(library, "g_free", functions.free);
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

// The settings object of `schemaName` when it has `key`, or null; unreferenced by the caller.
GSettings* settingsWith(const Gio& functions, const char* schemaName, const char* key) {
  GSettingsSchemaSource* source = functions.sourceGetDefault();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = functions.sourceLookup(source, schemaName, TRUE);
  if (schema == nullptr) return nullptr;
  GSettings* settings =
      functions.schemaHasKey(schema, key) ? functions.settingsNewFull(schema, nullptr, nullptr) : nullptr;
  functions.schemaUnref(schema);
  return settings;
}

// The value of `key` when its type is `type` ("b", "d"), read by `read`.
template <class Value, class Read>
std::optional<Value> typedSetting(const char* schemaName, const char* key, const char* type, Read read) {
  const Gio* functions = gio();
  if (functions == nullptr) return std::nullopt;
  GSettings* settings = settingsWith(*functions, schemaName, key);
  if (settings == nullptr) return std::nullopt;
  std::optional<Value> value;
  if (GVariant* variant = functions->settingsGetValue(settings, key)) {
    if (std::string_view(functions->variantTypeString(variant)) == type) value = read(*functions, variant);
    functions->variantUnref(variant);
  }
  functions->objectUnref(settings);
  return value;
}

}  // namespace

std::string gnomeSetting(const char* schemaName, const char* key) {
  const Gio* functions = gio();
  if (functions == nullptr) return {};
  GSettings* settings = settingsWith(*functions, schemaName, key);
  if (settings == nullptr) return {};
  gchar* value = functions->settingsGetString(settings, key);
  std::string text = value != nullptr ? value : "";
  functions->free(value);
  functions->objectUnref(settings);
  return text;
}

std::optional<bool> gnomeBoolean(const char* schemaName, const char* key) {
  return typedSetting<bool>(schemaName, key, "b", [](const Gio& functions, GVariant* variant) {
    return functions.variantBoolean(variant) != FALSE;
  });
}

std::optional<double> gnomeNumber(const char* schemaName, const char* key) {
  return typedSetting<double>(schemaName, key, "d",
                              [](const Gio& functions, GVariant* variant) { return functions.variantDouble(variant); });
}

bool ButtonLayout::names(std::string_view button) const {
  const auto has = [button](const std::vector<std::string>& side) {
    return std::find(side.begin(), side.end(), button) != side.end();
  };
  return has(left) || has(right);
}

ButtonLayout buttonLayoutOf(std::string_view setting) {
  if (setting.empty()) setting = "appmenu:close";
  ButtonLayout layout;
  std::vector<std::string>* side = &layout.left;
  std::size_t start = 0;
  while (start <= setting.size()) {
    const std::size_t end = std::min(setting.find_first_of(":,", start), setting.size());
    if (end > start) side->emplace_back(setting.substr(start, end - start));
    // Only the first colon parts the two sides; GNOME reads what a second one follows as
    // the right side too.
    if (end < setting.size() && setting[end] == ':') side = &layout.right;
    start = end + 1;
  }
  return layout;
}

ButtonLayout gnomeButtonLayout() {
  return buttonLayoutOf(gnomeSetting("org.gnome.desktop.wm.preferences", "button-layout"));
}

}  // namespace orvandale::ui::qt
