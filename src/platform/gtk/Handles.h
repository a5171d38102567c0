#pragma once

// Owning handles for the C objects of GLib, GTK and WebKit, and the one way signals are
// connected. Every reference the adapter holds is one of these: no bare unref on an exit path.

#include <gio/gio.h>
#include <glib-object.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace pomelyn::gtk {

// How a reference-counted C type takes and drops a reference. GObject types use the default;
// boxed types with their own counting are listed below.
template <typename T>
struct RefTraits {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};
// A boxed type with its own counting: its ref and unref functions.
template <typename T, T* (*Ref)(T*), void (*Unref)(T*)>
struct CountedBy {
  static T* ref(T* p) { return Ref(p); }
  static void unref(T* p) { Unref(p); }
};
template <>
struct RefTraits<WebKitScriptMessageReply>
    : CountedBy<WebKitScriptMessageReply, webkit_script_message_reply_ref,
                webkit_script_message_reply_unref> {};
template <>
struct RefTraits<WebKitUserScript>
    : CountedBy<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref> {};
template <>
struct RefTraits<GBytes> : CountedBy<GBytes, g_bytes_ref, g_bytes_unref> {};
template <>
struct RefTraits<GVariant> : CountedBy<GVariant, g_variant_ref, g_variant_unref> {};
template <>
struct RefTraits<GKeyFile> : CountedBy<GKeyFile, g_key_file_ref, g_key_file_unref> {};
template <>
struct RefTraits<SoupMessageHeaders>
    : CountedBy<SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref> {};

// A counted reference. `adopt` takes over a reference the caller already owns (a `_new` or a
// transfer-full return); `ref` adds one of its own (a transfer-none return, a signal argument).
template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  static RefPtr adopt(T* p) { return RefPtr(p); }
  static RefPtr ref(T* p) { return RefPtr(p ? RefTraits<T>::ref(p) : nullptr); }

  RefPtr(const RefPtr& other) : p(other.p ? RefTraits<T>::ref(other.p) : nullptr) {}
  RefPtr(RefPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(p, other.p);
    return *this;
  }
  ~RefPtr() {
    if (p) RefTraits<T>::unref(p);
  }

  T* get() const { return p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  // Gives the reference up to a callee that takes ownership (transfer full).
  T* release() { return std::exchange(p, nullptr); }
  void reset() { *this = RefPtr(); }

 private:
  explicit RefPtr(T* p) : p(p) {}
  T* p = nullptr;
};

template <typename T>
using GObjectPtr = RefPtr<T>;

// Text and memory that GLib hands over with g_free.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
struct GStrvDeleter {
  void operator()(char** p) const { g_strfreev(p); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

// The out-parameter of a call that may fail: `GErrorHolder e; f(..., e.out()); if (e) ...`.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() { g_clear_error(&e); }
  GError** out() {
    g_clear_error(&e);
    return &e;
  }
  explicit operator bool() const { return e != nullptr; }
  GError* get() const { return e; }
  const char* message() const { return e && e->message ? e->message : ""; }

 private:
  GError* e = nullptr;
};

// Signal handlers are member functions declared noexcept, so nothing can throw into GLib.
// `connect<&Class::onThing>(emitter, "thing", object)` calls object->onThing(emitter, args...).
// The trampoline's signature follows the member's, so a wrong argument list fails to compile
// here instead of misreading the stack at run time.
template <auto Method>
struct SignalTrampoline;
template <typename C, typename R, typename E, typename... A, R (C::*Method)(E*, A...) noexcept>
struct SignalTrampoline<Method> {
  static R call(E* emitter, A... args, gpointer self) {
    return (static_cast<C*>(self)->*Method)(emitter, args...);
  }
};

// One connection, disconnected when the holder goes. Holds the emitter alive meanwhile, so the
// handler id stays valid until it is disconnected.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(GObject* emitter, gulong id)
      : emitter(GObjectPtr<GObject>::ref(emitter)), id(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : emitter(std::move(other.emitter)), id(std::exchange(other.id, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    disconnect();
    emitter = std::move(other.emitter);
    id = std::exchange(other.id, 0);
    return *this;
  }
  ~SignalConnection() { disconnect(); }
  void disconnect() {
    if (emitter && id != 0) g_signal_handler_disconnect(emitter.get(), id);
    id = 0;
    emitter.reset();
  }

 private:
  GObjectPtr<GObject> emitter;
  gulong id = 0;
};

template <auto Method, typename Emitter, typename C>
[[nodiscard]] SignalConnection connect(Emitter* emitter, const char* signal, C* self) {
  gulong id = g_signal_connect(emitter, signal, G_CALLBACK(SignalTrampoline<Method>::call), self);
  return SignalConnection(G_OBJECT(emitter), id);
}

// Runs `body` at an edge where GLib called in, so that nothing thrown by the core unwinds into
// C frames: a failure is reported on standard error and `fallback` is returned instead.
template <typename R, typename F>
R guarded(const char* where, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pomelyn: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "pomelyn: %s failed\n", where);
  }
  return fallback;
}
template <typename F>
void guarded(const char* where, F&& body) noexcept {
  guarded(where, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace pomelyn::gtk
