/*
 * Records what it is told and answers an attention request with a sound and a callback, playing no
 * clip.
 */
#include "mascot/TovDirector.h"

#include "mascot/TapPlayer.h"

namespace pindle {

void PlainTovDirector::update(std::string_view context, bool expanded, bool reading,
                              bool focused) {
    context_ = std::string(context);
    expanded_ = expanded;
    reading_ = reading;
    focused_ = focused;
}

void PlainTovDirector::attention(const std::string& id, bool urgent,
                                 std::function<void()> arrival) {
    wake();
    const int wanted = urgent ? 3 : 2;
    // A refused request leaves the attention id unchanged and drops `arrival` uncalled; an equal
    // priority still passes.
    if (priority_ > wanted) return;
    attentionID_ = id;
    if (sounds_) sounds_->play(wanted);
    clock_.after(0, std::move(arrival));
}

void PlainTovDirector::gesture(std::string_view) { attentionID_.clear(); }

void PlainTovDirector::typing(bool) {}

void PlainTovDirector::play(int, TovReaction) {}

}  // namespace pindle
