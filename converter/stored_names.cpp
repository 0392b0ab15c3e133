/*
 * Turns a typed name into the stored name of a texture chunk, and a stored name back into a short
 * one. base_name first tries to undo the automatic wrapping and falls back to general path rules.
 */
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

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

bool is_automatic_path(std::string_view name) {
    // The folder's 20 characters and the suffix's 4 make 24; a shorter name is refused first, so
    // neither the subtraction below nor the one in base_name can wrap below zero.
    const size_t wrap = default_texture_folder.size() + texture_suffix.size();
    return name.size() >= wrap && same_letters(name.substr(0, default_texture_folder.size()), default_texture_folder) &&
           same_letters(name.substr(name.size() - texture_suffix.size()), texture_suffix);
}

std::string_view base_name(std::string_view name) {
    if (is_automatic_path(name))
        return name.substr(default_texture_folder.size(),
                           name.size() - default_texture_folder.size() - texture_suffix.size());
    const size_t separator = name.find_last_of("\\/:");
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
    // Only the last suffix goes: "d:oak.old.vrt" gives "oak.old". A leading dot is kept, so ".vrt"
    // stays whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name;
}
