#include "app/chat/MathJaxText.h"

#include "app/chat/MathWebEngine.h"
#include "app/controls/BrandImages.h"
#include "common/MathPage.h"
#include "interface/BrandResources.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QFile>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <dlfcn.h>

namespace zorvy {
namespace {

QString& resourceFolderSetting() {
    static QString folder;
    return folder;
}

const MonotonicClock*& clockSetting() {
    static const MonotonicClock* clock = nullptr;
    return clock;
}

// WebEngineNavigationRequest's navigation types (Qt 6.4).
constexpr int linkClickedNavigation = 0;
constexpr int typedNavigation = 1;
constexpr int otherNavigation = 5;

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The web engine's part of the math views, opened once: null when its library cannot be
// opened or lacks an entry.
struct WebEngineCalls {
    ZorvyMathWebRegisterScheme registerScheme = nullptr;
    ZorvyMathWebProfile profile = nullptr;
};

const WebEngineCalls* webEngine() {
    static const std::optional<WebEngineCalls> calls = []() -> std::optional<WebEngineCalls> {
        // Found through the program's own library search path.
        void* library = ::dlopen(ZORVY_MATH_WEB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning("Zorvy AI: the math view's web engine is not available: %s", ::dlerror());
            return std::nullopt;
        }
        WebEngineCalls found;
        found.registerScheme =
            reinterpret_cast<ZorvyMathWebRegisterScheme>(::dlsym(library, "zorvy_math_web_register_scheme"));
        found.profile = reinterpret_cast<ZorvyMathWebProfile>(::dlsym(library, "zorvy_math_web_profile"));
        if (!found.registerScheme || !found.profile) {
            qWarning("Zorvy AI: the math view's web engine library lacks its entries");
            return std::nullopt;
        }
        found.registerScheme(MathJaxText::scheme);
        return found;
    }();
    return calls ? &*calls : nullptr;
}

}  // namespace

const char* const MathJaxText::finishedScript =
    "(function(){var p=window.MathJax&&window.MathJax.startup&&window.MathJax.startup.promise;"
    "if(p){p.then(function(){document.title=String(document.documentElement.scrollHeight);});return null;}"
    "return document.documentElement.scrollHeight;})()";
const char* const MathJaxText::settledScript = "document.documentElement.scrollHeight";

MathJaxText::MathJaxText(QObject* parent)
    : QObject(parent),
      clock_(clockSetting() ? *clockSetting() : MonotonicClock::system()),
      throttle_(clock_) {
    deferred_.setSingleShot(true);
    connect(&deferred_, &QTimer::timeout, this, [this] {
        if (throttle_.takeDue()) {
            load();
        } else if (const auto left = throttle_.waiting()) {
            // The throttle's clock is not yet there (an injected clock moves by itself).
            deferred_.start(std::max<int>(1, int(std::chrono::ceil<std::chrono::milliseconds>(*left).count())));
        }
    });
}

bool MathJaxText::openWebEngine() { return webEngine() != nullptr; }

void MathJaxText::setResourceFolder(const QString& folder) { resourceFolderSetting() = folder; }
void MathJaxText::setClock(const MonotonicClock* clock) { clockSetting() = clock; }

std::optional<QString> MathJaxText::scriptFile() {
    const QString folder =
        resourceFolderSetting().isEmpty() ? BrandImages::defaultResourceFolder() : resourceFolderSetting();
    const auto found = findBrandResource(folder.toStdString(), "tex-svg", "js");
    if (!found) return std::nullopt;
    return QString::fromStdString(found->string());
}

void MathJaxText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
    update();
}

void MathJaxText::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged();
    update();
}

void MathJaxText::componentComplete() {
    complete_ = true;
    update();
}

QObject* MathJaxText::profile() {
    if (profile_) return profile_;
    const WebEngineCalls* web = webEngine();
    if (!web) return nullptr;
    QQmlEngine* engine = qmlEngine(this);
    QObject* owner = engine ? static_cast<QObject*>(engine) : static_cast<QObject*>(this);
    profile_ = web->profile(owner, "zorvyMathProfile", scriptFile().value_or(QString()), scheme);
    return profile_;
}

QUrl MathViews::source() const {
    MathJaxText::openWebEngine();
    return QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Chat/MathBlockView.qml"));
}

void MathJaxText::update() {
    if (!complete_) return;
    const QString signature = QLatin1String(dark_ ? "dark" : "light") + QLatin1Char('-') + text_;
    if (throttle_.offer(signature.toStdString())) {
        deferred_.stop();
        load();
    } else if (const auto left = throttle_.waiting()) {
        if (!deferred_.isActive())
            deferred_.start(std::max<int>(1, int(std::chrono::ceil<std::chrono::milliseconds>(*left).count())));
    } else {
        deferred_.stop();
    }
}

void MathJaxText::load() {
    const std::string html = MathPage::page(text_.toStdString(), dark_);
    QUrl base;
    if (scriptFile()) base = QUrl(QLatin1String(scheme) + QLatin1String(":/"));
    ++ownLoads_;
    emit loadRequested(QString::fromStdString(html), base);
}

void MathJaxText::loadFinished() {
    emit measureRequested(QLatin1String(finishedScript));
    QTimer::singleShot(200, this, [this] { emit measureRequested(QLatin1String(settledScript)); });
}

void MathJaxText::measured(const QVariant& result) {
    switch (result.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: setHeight(result.toDouble()); break;
    default: break;
    }
}

void MathJaxText::titleChanged(const QString& title) {
    bool number = false;
    const double value = title.trimmed().toDouble(&number);
    if (number && !title.trimmed().isEmpty()) setHeight(value);
}

void MathJaxText::setHeight(double value) {
    if (!std::isfinite(value)) return;
    const qreal height = std::max<qreal>(minimumHeight, std::ceil(value));
    if (height == height_) return;
    height_ = height;
    emit heightChanged();
}

void MathJaxText::setArea(QQuickItem* area) {
    if (area == area_) return;
    if (area_) disconnect(area_, nullptr, this, nullptr);
    area_ = area;
    if (area_) connect(area_, &QQuickItem::windowChanged, this, &MathJaxText::watchWindow);
    watchWindow(area_ ? area_->window() : nullptr);
    emit areaChanged();
}

void MathJaxText::watchWindow(QQuickWindow* window) {
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool MathJaxText::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && area_ && area_->isVisible() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (area_->contains(area_->mapFromScene(press->scenePosition()))) lastTap_ = clock_.now();
    }
    return false;
}

bool MathJaxText::acceptNavigation(const QUrl& url, int navigationType, bool mainFrame) {
    if (mainFrame && ownLoads_ > 0 && (navigationType == typedNavigation || navigationType == otherNavigation) &&
        url.scheme() == QLatin1String("data")) {
        --ownLoads_;
        return true;
    }
    if (navigationType == linkClickedNavigation && isWebLink(url) && lastTap_ &&
        clock_.now() - *lastTap_ <= std::chrono::seconds(1)) {
        lastTap_.reset();
        emit linkActivated(url);
    }
    return false;
}

}  // namespace zorvy
