/*
 * Chooses the input to record when none is named, going by each device's free-form property map.
 * builtInInput makes two passes over the listed inputs in order, skipping Bluetooth devices: the
 * first looks for an internal form factor, the second for an onboard bus. defaultMicDevice falls
 * back to the device whose id matches the list's default id.
 */
#include "devices/default_mic.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/log.h"

namespace lumra {

namespace {

constexpr std::string_view kFormFactorKey = "device.form_factor";
constexpr std::string_view kBusKey = "device.bus";
constexpr std::string_view kApiKey = "device.api";
constexpr std::array<std::string_view, 2> kOnboardBuses = {"pci", "platform"};

std::string_view property(const platform::DeviceInfo& device, std::string_view key) {
    auto it = device.properties.find(std::string(key));
    // A missing key yields an empty view, which equals none of the compared values.
    return it == device.properties.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

bool isBluetoothDevice(const platform::DeviceInfo& device) {
    return property(device, kBusKey) == "bluetooth" || property(device, kApiKey).starts_with("bluez");
}

std::optional<platform::DeviceInfo> builtInInput(const platform::DeviceList& inputs) {
    auto pick = [&](auto&& isBuiltIn) -> std::optional<platform::DeviceInfo> {
        for (const auto& device : inputs.devices) {
            if (!isBluetoothDevice(device) && isBuiltIn(device)) return device;
        }
        return std::nullopt;
    };
    // The internal pass covers the whole list first, so an internal device late in the list wins
    // over an onboard-bus device earlier in it.
    if (auto internal = pick([](const auto& d) { return property(d, kFormFactorKey) == "internal"; }))
        return internal;
    return pick([](const auto& d) {
        return std::ranges::find(kOnboardBuses, property(d, kBusKey)) != kOnboardBuses.end();
    });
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
