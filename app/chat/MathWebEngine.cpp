#include "app/chat/MathWebEngine.h"

#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace {

bool isTypesetterAddress(const QUrl& url, const QString& scheme) {
    return url.scheme() == scheme && url.path() == QLatin1String("/tex-svg.js") && !url.hasQuery() &&
           !url.hasFragment();
}

// Lets through the page itself (the data: document the view's loadHtml makes) and the
// typesetter's address; blocks every other request of the math views.
class MathRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    MathRequestInterceptor(QString scheme, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), scheme_(std::move(scheme)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        info.block(!(url.scheme() == QLatin1String("data") || isTypesetterAddress(url, scheme_)));
    }

private:
    QString scheme_;
};

// Answers the typesetter's address with the script file; every other address of the scheme
// fails. The pages thereby never read a local file themselves.
class MathScriptHandler final : public QWebEngineUrlSchemeHandler {
public:
    MathScriptHandler(QString file, QString scheme, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), file_(std::move(file)), scheme_(std::move(scheme)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (!isTypesetterAddress(job->requestUrl(), scheme_) || file_.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* file = new QFile(file_, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply("text/javascript", file);
    }

private:
    QString file_;
    QString scheme_;
};

}  // namespace

extern "C" void zorvy_math_web_register_scheme(const char* scheme) {
    const QByteArray name(scheme);
    if (QWebEngineUrlScheme::schemeByName(name).name() == name) return;
    QWebEngineUrlScheme typesetter(name);
    typesetter.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    typesetter.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(typesetter);
}

extern "C" QObject* zorvy_math_web_profile(QObject* owner, const char* name, const QString& scriptFile,
                                           const char* scheme) {
    auto* profile = owner->findChild<QQuickWebEngineProfile*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (profile) return profile;
    profile = new QQuickWebEngineProfile(owner);
    profile->setObjectName(QLatin1String(name));
    profile->setOffTheRecord(true);
    profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    profile->setUrlRequestInterceptor(new MathRequestInterceptor(QLatin1String(scheme), profile));
    profile->installUrlSchemeHandler(scheme, new MathScriptHandler(scriptFile, QLatin1String(scheme), profile));
    return profile;
}
