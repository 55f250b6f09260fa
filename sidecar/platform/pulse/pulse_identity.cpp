/*
 * Builds the property lists the server shows for our connections and streams. The stream list adds
 * the media role and the media icon on top of the client list. The caller owns each list, and
 * Proplist frees it.
 */
#include "platform/pulse/pulse_identity.h"

namespace lumra::platform::pulse {

Proplist clientProperties() {
    Proplist list(pa_proplist_new());
    pa_proplist_sets(list.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
    pa_proplist_sets(list.get(), PA_PROP_APPLICATION_ID, kApplicationId);
    pa_proplist_sets(list.get(), PA_PROP_APPLICATION_ICON_NAME, kIconName);
    return list;
}

Proplist streamProperties() {
    Proplist list = clientProperties();
    pa_proplist_sets(list.get(), PA_PROP_MEDIA_ROLE, kMediaRole);
    pa_proplist_sets(list.get(), PA_PROP_MEDIA_ICON_NAME, kIconName);
    return list;
}

}  // namespace lumra::platform::pulse
