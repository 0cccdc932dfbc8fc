/*
 * Keeps every named control of the station's screens and tells listeners about each change. A
 * Control's setters store a value and, only when it differs, call back into its Screen. The Screen
 * then runs the handlers registered for that control and property, and then every subscriber.
 * Controls are created lazily by name with their design defaults, and pointer and key events go by
 * name to the handlers registered for it. Each Control is held through a unique_ptr, so a
 * reference from operator[] stays valid while the map grows.
 */
#include "ui/screen.h"

#include <algorithm>
#include <utility>

#include "ui/screen_design.h"

namespace ps {

void Control::addItem(std::string item) {
    items_.push_back(std::move(item));
    // Always notifies, even when the same text is already listed, since duplicates are kept as
    // separate items.
    changed(Prop::Items);
}

void Control::clearItems() {
    // An empty list with no selection announces nothing; otherwise the selection is reset too,
    // announced only as an Items change.
    if (items_.empty() && listIndex_ == -1) return;
    items_.clear();
    listIndex_ = -1;
    changed(Prop::Items);
}

void Control::bringToFront() {
    // Each raise takes a fresh number. With frontZ_ at 0, the first control raised gets 1; raising
    // it again does nothing, and raising another gives it 2. A control still at 0 is always
    // raised.
    if (z_ == screen_.frontZ_ && z_ != 0) return;
    set(z_, ++screen_.frontZ_, Prop::ZOrder);
}

bool Control::hasFocus() const {
    return screen_.focus_ == name_;
}

void Control::changed(Prop p) {
    screen_.notify(*this, p);
}

Control& Screen::operator[](std::string_view name) {
    auto it = controls_.find(name);
    if (it == controls_.end()) {
        it = controls_
                 .emplace(std::string(name),
                          std::unique_ptr<Control>(new Control(*this, std::string(name))))
                 .first;
        // The designer's properties are where the control starts; nobody is told of them.
        if (const ControlDesign* d = FindControlDesign(name)) {
            // Written straight into the fields rather than through the setters, so no change is
            // announced.
            Control& c = *it->second;
            c.visible_ = d->visible;
            c.caption_ = d->caption;
            c.tag_ = d->tag;
            c.top_ = d->top;
            c.left_ = d->left;
            c.width_ = d->width;
            c.height_ = d->height;
            if (d->hasForeColor) c.fore_ = d->foreColor;
            if (d->hasBackColor) c.back_ = d->backColor;
        }
    }
    return *it->second;
}

// Unlike operator[], a missing name creates nothing and yields null.
const Control* Screen::find(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Screen::names() const {
    std::vector<std::string> out;
    out.reserve(controls_.size());
    for (const auto& [name, c] : controls_) out.push_back(name);
    // The hashed map keeps no order, so the names are sorted before they are returned.
    std::sort(out.begin(), out.end());
    return out;
}

int Screen::subscribe(ChangeFn fn) {
    // Ids start at 1 and only count up, so an id is not handed out twice by one Screen.
    subscribers_[++nextId_] = std::move(fn);
    return nextId_;
}

void Screen::unsubscribe(int id) {
    subscribers_.erase(id);
}

void Screen::onChange(std::string_view name, Prop p, std::function<void()> fn) {
    handlers_.emplace(std::make_pair(std::string(name), p), std::move(fn));
}

void Screen::setFocus(std::string_view name) {
    if (focus_ == name) return;
    const std::string before = std::exchange(focus_, std::string(name));
    // The control that lost it hears first, then the one that took it.
    if (const Control* old = find(before)) notify(*old, Prop::Focus);
    // operator[] creates the control if needed, so the new holder is told even when it was never
    // used before.
    notify((*this)[name], Prop::Focus);
}

void Screen::onMouseDown(std::string_view name, MouseDownFn fn) {
    mouseDownHandlers_.emplace(std::string(name), std::move(fn));
}

void Screen::mouseDown(std::string_view name, int button, int shift, int x, int y) {
    // Copies: a handler may add handlers while it runs.
    std::vector<MouseDownFn> fns;
    for (auto [it, end] = mouseDownHandlers_.equal_range(name); it != end; ++it)
        fns.push_back(it->second);
    for (auto& fn : fns) fn(button, shift, x, y);
}

void Screen::onClick(std::string_view name, std::function<void()> fn) {
    clickHandlers_.emplace(std::string(name), std::move(fn));
}

void Screen::click(std::string_view name) {
    std::vector<std::function<void()>> fns;
    for (auto [it, end] = clickHandlers_.equal_range(name); it != end; ++it)
        fns.push_back(it->second);
    for (auto& fn : fns) fn();
}

void Screen::onDblClick(std::string_view name, std::function<void()> fn) {
    dblClickHandlers_.emplace(std::string(name), std::move(fn));
}

void Screen::dblClick(std::string_view name) {
    std::vector<std::function<void()>> fns;
    for (auto [it, end] = dblClickHandlers_.equal_range(name); it != end; ++it)
        fns.push_back(it->second);
    for (auto& fn : fns) fn();
}

void Screen::onKeyDown(std::string_view name, KeyDownFn fn) {
    keyDownHandlers_.emplace(std::string(name), std::move(fn));
}

void Screen::keyDown(std::string_view name, int16_t keyCode, int16_t shift) {
    std::vector<KeyDownFn> fns;
    for (auto [it, end] = keyDownHandlers_.equal_range(name); it != end; ++it)
        fns.push_back(it->second);
    for (auto& fn : fns) fn(keyCode, shift);
}

void Screen::notify(const Control& c, Prop p) {
    // Handlers for this control and property run first, in the order they were added; subscribers
    // follow in ascending id order, which is the order they subscribed.
    auto range = handlers_.equal_range(std::make_pair(c.name(), p));
    for (auto it = range.first; it != range.second; ++it) it->second();
    // Copy: a subscriber may subscribe or leave while it is told.
    auto subs = subscribers_;
    for (auto& [id, fn] : subs) fn(c, p);
}

}  // namespace ps
