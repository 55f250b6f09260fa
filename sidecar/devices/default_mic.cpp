#include "devices/default_mic.h"

#include <string_view>

#include "core/log.h"

namespace lumra {

namespace {

constexpr std::string_view kFormFactorKey = "device.form_factor";
constexpr std::string_view kBusKey = "device.bus";
constexpr std::string_view kApiKey = "device.api";
// The sound server's name for a laptop's or tablet's own microphone port.
constexpr std::string_view kInternalMicPort = "internal-mic";

std::string_view property(const platform::DeviceInfo& device, std::string_view key) {
    auto it = device.properties.find(std::string(key));
    return it == device.properties.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

bool isBluetoothDevice(const platform::DeviceInfo& device) {
    return property(device, kBusKey) == "bluetooth" || property(device, kApiKey).starts_with("bluez");
}

std::optional<platform::DeviceInfo> builtInInput(const platform::DeviceList& inputs) {
    for (const auto& device : inputs.devices) {
        if (isBluetoothDevice(device) || (device.activePort && device.activePort->unavailable)) continue;
        const bool internalPort =
            device.activePort && device.activePort->name.find(kInternalMicPort) != std::string::npos;
        if (property(device, kFormFactorKey) == "internal" || internalPort) return device;
    }
    return std::nullopt;
}

std::optional<platform::DeviceInfo> defaultMicDevice(platform::AudioPlatform& platform) {
    auto inputs = platform.inputDevices();
    if (!inputs.ok()) return std::nullopt;
    if (auto builtIn = builtInInput(inputs.value())) {
        logErr("default mic → built-in (" + builtIn->name + ") to avoid Bluetooth HFP downgrade");
        return builtIn;
    }
    for (const auto& device : inputs.value().devices) {
        if (device.id == inputs.value().defaultId) return device;
    }
    return std::nullopt;
}

}  // namespace lumra
