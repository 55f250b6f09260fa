#include "audio/aec_diagnostics.h"

namespace lumra {

std::string formatAecLine(const std::vector<Seg>&, double, bool, const EchoCounters&, float, float) {
    return {};
}
void appendAecLog(const std::string&) {}

}  // namespace lumra
