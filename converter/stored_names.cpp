#include "converter/texture_format.h"

// The typed text is not examined: a name typed with its own folder or
// suffix is wrapped all the same, as the renderer's users expect.
std::string build_stored_name(std::string_view typed_name, bool auto_paths) {
    if (!auto_paths) return std::string(typed_name);
    std::string name;
    name.reserve(default_texture_folder.size() + typed_name.size() + texture_suffix.size());
    name.append(default_texture_folder);
    name.append(typed_name);
    name.append(texture_suffix);
    return name;
}
