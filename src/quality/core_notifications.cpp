#include "quality/core_notifications.h"

#include "quality/access_log.h"

namespace brio {

KRPAccessLogNotifications::KRPAccessLogNotifications(KRPPlayerItemAccessLog& log) : log_(log) {}

}  // namespace brio
