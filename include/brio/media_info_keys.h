#pragma once

#include <brio/export.h>

// The keys of the dictionaries that describe one received packet and one frame about to be rendered, as a player
// core hands them to the callbacks of <brio/option_value.h> (`MediaInfoCallback`). The library's quality records
// read them under these keys; an engine or a module that writes such a dictionary writes them.

namespace brio {

/// 0 audio, 1 video.
BRIO_EXPORT extern const char KRPPacketInfoStreamType[];
/// Milliseconds.
BRIO_EXPORT extern const char KRPPacketInfoPTS[];
BRIO_EXPORT extern const char KRPPacketInfoDTS[];
/// A number, non-zero when the packet holds a key frame.
BRIO_EXPORT extern const char KRPPacketInfoContainsKeyframe[];
/// 0 audio, 1 video.
BRIO_EXPORT extern const char KRPRenderingFrameInfoStreamType[];
/// Milliseconds.
BRIO_EXPORT extern const char KRPRenderingFrameInfoPTS[];
BRIO_EXPORT extern const char KRPRenderingFrameInfoDTS[];
/// The picture type's number as a text: "1" I, "2" P, "3" B, ...
BRIO_EXPORT extern const char KRPRenderingFrameInfoPictureType[];

}  // namespace brio
