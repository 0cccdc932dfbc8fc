// The pointer's look while the station waits on a device and takes no touch meanwhile: busy (the
// hourglass of the window system) or the usual one. A platform without a pointer shows nothing.
#pragma once

namespace ps {

class BusyPointer {
  public:
    virtual ~BusyPointer() = default;
    // Busy on top of what was shown; each busy is put back by one usual.
    virtual void setBusy(bool busy) = 0;
};

class NoBusyPointer : public BusyPointer {
  public:
    void setBusy(bool) override {}
};

// Busy for as long as the scope lasts, whichever way it is left.
class BusyPointerScope {
  public:
    explicit BusyPointerScope(BusyPointer& pointer) : pointer_(pointer) { pointer_.setBusy(true); }
    ~BusyPointerScope() { pointer_.setBusy(false); }
    BusyPointerScope(const BusyPointerScope&) = delete;
    BusyPointerScope& operator=(const BusyPointerScope&) = delete;

  private:
    BusyPointer& pointer_;
};

}  // namespace ps
