// Interface texts in QML and C++: qsTr goes through the one table, and a change of
// language re-evaluates every qsTr binding.
#include "app/AppTranslator.h"
#include "app/UiText.h"
#include "interface/UserDefaults.h"

#include "QtTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace zorvy {

class InterfaceTextTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        defaults_ = std::make_unique<UserDefaults>(dir_->filePath("defaults.json").toStdString());
        UserDefaults::setStandard(defaults_.get());
    }
    void cleanup() {
        UserDefaults::setStandard(nullptr);
        defaults_.reset();
    }

    void qmlTextsFollowTheLanguage() {
        QQmlEngine engine;
        AppTranslator translator;
        translator.install(&engine);
        QQmlComponent component(&engine);
        component.setData(R"(import QtQml
QtObject {
    property string cancel: qsTr("Cancel")
    property string loading: qsTr("Loading %@…").replace("%@", "Qwen")
    property string untranslated: qsTr("Opened %@.")
})", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("cancel").toString(), QStringLiteral("Cancel"));

        AppLanguage::setCurrent(AppLanguage::uzbek);
        translator.languageChanged();
        QCOMPARE(object->property("cancel").toString(), QStringLiteral("Bekor qilish"));
        QCOMPARE(object->property("loading").toString(), QStringLiteral("Qwen yuklanmoqda…"));
        QCOMPARE(object->property("untranslated").toString(), QStringLiteral("Opened %@."));

        AppLanguage::setCurrent(AppLanguage::russian);
        translator.languageChanged();
        QCOMPARE(object->property("cancel").toString(), QStringLiteral("Отмена"));
        QCoreApplication::removeTranslator(&translator);
    }

    void cppTextsTakeValuesUnchanged() {
        QCOMPARE(uiTextFormat("Loading %@…", {QStringLiteral("Ёлка 1%")}), QStringLiteral("Loading Ёлка 1%…"));
        AppLanguage::setCurrent(AppLanguage::uzbek);
        QCOMPARE(uiText("Cancel"), QStringLiteral("Bekor qilish"));
        QCOMPARE(uiTextFormat("Loading %@…", {QStringLiteral("Ёлка %@")}), QStringLiteral("Ёлка %@ yuklanmoqda…"));
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<UserDefaults> defaults_;
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::InterfaceTextTests)
#include "InterfaceTextTests.moc"
