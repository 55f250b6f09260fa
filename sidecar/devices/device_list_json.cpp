/*
 * Builds the device-list document with nlohmann::json and serialises it, returning the fixed empty
 * document when dump throws.
 */
#include "devices/device_list_json.h"

#include <nlohmann/json.hpp>

namespace lumra {

std::string deviceListJson(const platform::DeviceList& list) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& device : list.devices) devices.push_back({{"id", device.id}, {"name", device.name}});
    nlohmann::json document = {{"devices", std::move(devices)}, {"default", list.defaultId}};
    try {
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return kEmptyDeviceListJson;
    }
}

}  // namespace lumra
