// Reading what the sound server's info structures hold: texts that may be null, property lists.
#pragma once

#include <pulse/proplist.h>

#include <map>
#include <string>

namespace lumra::platform::pulse {

inline std::string orEmpty(const char* text) {
    return text ? text : "";
}

inline std::map<std::string, std::string> propertiesOf(pa_proplist* list) {
    std::map<std::string, std::string> out;
    if (!list) return out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) out.emplace(key, value);
    }
    return out;
}

}  // namespace lumra::platform::pulse
