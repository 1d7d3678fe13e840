#pragma once
// Sizes as the window shows them, for QML (`ShownNumbers.gigabytes(24, 0, viewModel.language)`):
// the rules of interface/ShownNumbers.h in the language whose raw value QML passes, so a binding
// that names the language follows a change of it. An unknown language reads as English.
// Main thread.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class ShownNumbersText final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShownNumbers)
    QML_SINGLETON
public:
    explicit ShownNumbersText(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString gigabytes(double gigabytes, int fractionDigits, const QString& language) const;
    Q_INVOKABLE QString memoryRequirement(int gigabytes, const QString& language) const;
    Q_INVOKABLE QString byteCount(qint64 bytes, const QString& language) const;
};

}  // namespace zorvy
