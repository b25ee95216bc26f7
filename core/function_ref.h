// FunctionRef: a callable handed to a function for the length of the call.
//
// It holds a pointer to the caller's callable and never copies it, so
// handing over a lambda of any size takes no memory (a std::function takes
// heap for a lambda larger than its own small buffer, and throws when there
// is none). The callable must outlive the FunctionRef: a lambda written in
// the call's argument list lives until the call returns, which is all a
// parameter of this type needs. A plain function, or null, is held as a
// function pointer.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    FunctionRef(std::nullptr_t = nullptr) {}
    FunctionRef(R (*function)(Args...)) : call_(function ? CallFunction : nullptr) { target_.function = function; }
    template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, FunctionRef>::value &&
                                                      !std::is_function<std::remove_reference_t<F>>::value>>
    FunctionRef(F&& callable) : call_(CallObject<std::remove_reference_t<F>>) {
        target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(callable)));
    }

    explicit operator bool() const { return call_ != nullptr; }
    R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

private:
    union Target {
        void* object;
        R (*function)(Args...);
    };

    static R CallFunction(Target target, Args... args) { return target.function(std::forward<Args>(args)...); }
    template <typename F>
    static R CallObject(Target target, Args... args) {
        return (*static_cast<F*>(target.object))(std::forward<Args>(args)...);
    }

    Target target_{};
    R (*call_)(Target, Args...) = nullptr;
};
