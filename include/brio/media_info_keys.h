#pragma once

#include <brio/export.h>

// The keys of the dictionaries that describe one received packet and one frame about to be rendered, as a player
// core hands them to the callbacks of <brio/option_value.h> (`MediaInfoCallback`). The engine writes them and the
// library's quality records read them under these names.

namespace brio {

/// 0 audio, 1 video.
BRIO_EXPORT inline constexpr char KRPPacketInfoStreamType[] = "StreamType";
/// Milliseconds.
BRIO_EXPORT inline constexpr char KRPPacketInfoPTS[] = "PTS";
BRIO_EXPORT inline constexpr char KRPPacketInfoDTS[] = "DTS";
/// A number, non-zero when the packet holds a key frame.
BRIO_EXPORT inline constexpr char KRPPacketInfoContainsKeyframe[] = "contains_keyframe";
/// 0 audio, 1 video.
BRIO_EXPORT inline constexpr char KRPRenderingFrameInfoStreamType[] = "StreamType";
/// Milliseconds.
BRIO_EXPORT inline constexpr char KRPRenderingFrameInfoPTS[] = "PTS";
BRIO_EXPORT inline constexpr char KRPRenderingFrameInfoDTS[] = "DTS";
/// The picture type's number as a text: "1" I, "2" P, "3" B, ...
BRIO_EXPORT inline constexpr char KRPRenderingFrameInfoPictureType[] = "PictType";

}  // namespace brio
