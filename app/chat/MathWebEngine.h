#pragma once
// The web engine's part of the math views, built as its own library (libzorvy_math_web.so)
// that the program opens with the first math block, so Qt WebEngine is neither loaded nor
// started before a chat shows mathematics. Programs find it through their library search
// path (the bundle's Frameworks folder); tests link it. Main thread.
#include <QObject>
#include <QString>

#define ZORVY_MATH_WEB_LIBRARY "libzorvy_math_web.so"

extern "C" {
// Registers `scheme` (a path-syntax, secure scheme) with the web engine, once: later calls
// with a registered scheme change nothing. Before the web engine's first profile or view.
using ZorvyMathWebRegisterScheme = void (*)(const char* scheme);
Q_DECL_EXPORT void zorvy_math_web_register_scheme(const char* scheme);

// The math views' shared profile, a child of `owner` named `name` (a QQuickWebEngineProfile),
// made on first use: off the record, memory cache only, every request blocked but the page
// itself (data:) and `<scheme>:/tex-svg.js`, which is answered with `scriptFile` (fails when
// empty or unreadable).
using ZorvyMathWebProfile = QObject* (*)(QObject* owner, const char* name, const QString& scriptFile,
                                          const char* scheme);
Q_DECL_EXPORT QObject* zorvy_math_web_profile(QObject* owner, const char* name, const QString& scriptFile,
                                              const char* scheme);
}
