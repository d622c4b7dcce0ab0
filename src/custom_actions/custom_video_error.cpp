/*
 * Gives each error case its two texts, a sentence for the user and the bare name of the case. Both
 * functions return string literals, so the pointers stay valid for the life of the program and
 * nothing is allocated, as noexcept functions need.
 */
#include "custom_actions/custom_video_error.h"

namespace velvo {

const char* CustomVideoError::errorDescription() const noexcept {
    // There is no default label, so a compiler that checks switches can report a case added
    // without a message.
    switch (kind_) {
    case Case::unreadableVideo:
        return "无法读取这个视频，请改用 MOV、MP4 或系统可播放的视频。";
    case Case::videoTooLarge:
        return "视频超过 256MB，请先裁剪或压缩后再上传。";
    case Case::videoTooShort:
        return "视频太短，至少需要两个可用画面。";
    case Case::noVisibleFrames:
        return "视频中没有检测到可见画面。";
    case Case::unsafeAction:
        return "动作标识不安全，已停止替换。";
    case Case::invalidManifest:
        return "当前宠物的 manifest.json 无法读取。";
    case Case::actionMissing:
        return "当前宠物没有这个动作。";
    case Case::processingFailed:
        return "视频处理失败，原动作素材没有被改动。";
    case Case::originalMissing:
        return "没有找到可恢复的原始动作素材。";
    }
    // Reached only by a value outside the enumerators; it keeps the message from ever being null.
    return "视频处理失败，原动作素材没有被改动。";
}

const char* caseName(CustomVideoError::Case kind) noexcept {
    using C = CustomVideoError::Case;
    switch (kind) {
    case C::unreadableVideo:
        return "unreadableVideo";
    case C::videoTooLarge:
        return "videoTooLarge";
    case C::videoTooShort:
        return "videoTooShort";
    case C::noVisibleFrames:
        return "noVisibleFrames";
    case C::unsafeAction:
        return "unsafeAction";
    case C::invalidManifest:
        return "invalidManifest";
    case C::actionMissing:
        return "actionMissing";
    case C::processingFailed:
        return "processingFailed";
    case C::originalMissing:
        return "originalMissing";
    }
    // As above, this covers a value that matches no enumerator.
    return "unknown";
}

} // namespace velvo
