/*
 * Writes the player settings out as one line of name and value pairs for reading; the {:d} fields
 * make a bool print as 1 or 0.
 */
#include <fmt/format.h>

#include <brio/player_configuration.h>

namespace brio {

std::string BrioPlayerConfiguration::description() const {
  return fmt::format(
      "enableSei : {:d},enableLiveDNS : {:d},enableHardwareDecode : {:d},enableStatisticsCallback : {:d},"
      "statisticsCallbackInterval : {},networkTimeoutMs : {},retryIntervalTimeMs : {},retryMaxCount : {},",
      enableSei, enableLiveDNS, enableHardwareDecode, enableStatisticsCallback, statisticsCallbackInterval,
      networkTimeoutMs, retryIntervalTimeMs, retryMaxCount);
}

}  // namespace brio
