// The persistent base: objects that copy their values from one another through
// a virtual Assign. A class that knows a source kind copies it; anything else is
// handed on to the source's AssignTo and, failing that, refused with
// "Cannot assign a <source class or nil> to a <target class>".
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace kalvero {

class TPersistent {
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent() = default;

    // Copies the values of Source into this object. The base accepts nothing:
    // it asks Source to assign itself to this object, which refuses by default.
    virtual void Assign(const TPersistent* Source);

    // The class name as shown in messages ("TArtMask").
    virtual std::string ClassName() const { return "TPersistent"; }

protected:
    virtual void AssignTo(TPersistent* Dest) const;
    // Raises EConvertError naming Source (or "nil") and this object's class.
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

// A change notification: a function bound to its receiver, called with the
// object that changed as Sender. An unassigned event has no receiver; calling
// it does nothing. Bind ties a method to its object; any callable taking a
// TPersistent* (a lambda capturing its receiver) works as well.
class TNotifyEvent {
public:
    TNotifyEvent() = default;
    TNotifyEvent(std::nullptr_t) {}
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, TNotifyEvent> && std::is_invocable_v<F&, TPersistent*>)
        TNotifyEvent(F&& Handler)
        : FHandler(std::forward<F>(Handler)) {}

    template <class T, class C>
    requires std::derived_from<T, C>
    static TNotifyEvent Bind(T* Receiver, void (C::*Method)(TPersistent*)) {
        return TNotifyEvent([Receiver, Method](TPersistent* Sender) { (Receiver->*Method)(Sender); });
    }

    bool Assigned() const { return static_cast<bool>(FHandler); }
    explicit operator bool() const { return Assigned(); }
    friend bool operator==(const TNotifyEvent& Event, std::nullptr_t) { return !Event.Assigned(); }

    void operator()(TPersistent* Sender) const {
        if (FHandler) FHandler(Sender);
    }

private:
    std::function<void(TPersistent*)> FHandler;
};

}  // namespace kalvero
