/*
 * One subscription to the model passes each change to every update bound to that control's name,
 * in the order they were bound; the destructor unsubscribes.
 */
#include "ui/view/screen_binding.h"

namespace ps {

ScreenBinding::ScreenBinding(Screen& screen) : screen_(screen) {
    subscription_ = screen_.subscribe([this](const Control& c, Prop) {
        auto range = updates_.equal_range(c.name());
        for (auto it = range.first; it != range.second; ++it) it->second(c);
    });
}

ScreenBinding::~ScreenBinding() {
    screen_.unsubscribe(subscription_);
}

void ScreenBinding::bind(const std::string& name, Update update) {
    update(screen_[name]);
    updates_.emplace(name, std::move(update));
}

}  // namespace ps
