// The in-window dialog: a rounded panel with a title, a one-line edit and a "Save" button,
// shown over the whole window. It asks for one line of text and hands the answer to the
// caller's procedure.
#pragma once

#include "base/frame.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

enum TDialogType { dtInputQuery, dtShowMessage };

class TFrameDialogs : public TFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are made by the game, not by the views")
    Q_PROPERTY(bool inputQueryVisible READ inputQueryVisible NOTIFY changed)
    Q_PROPERTY(QString inputQueryTitleText READ inputQueryTitleText NOTIFY changed)
    Q_PROPERTY(QString inputQueryBodyEdit READ inputQueryBodyEdit WRITE setInputQueryBodyEdit NOTIFY changed)
public:
    explicit TFrameDialogs(QObject* parent = nullptr);

    static void MakeFrame();
    static void ReleaseFrame();
    void ShowDialog();
    void HideDialog();

    // Write-only properties of the dialog.
    void SetDialogType(TDialogType type);
    void SetDialogTitle(const QString& title);
    void SetDialogBody(const QString& body);
    void SetExecuteProc(std::function<void()> proc) { FProc = std::move(proc); }
    QString InputQueryResult() const { return FInputQueryResult; }

    bool inputQueryVisible() const { return inputQueryVisible_; }
    QString inputQueryTitleText() const { return inputQueryTitleText_; }
    QString inputQueryBodyEdit() const { return inputQueryBodyEdit_; }
    void setInputQueryBodyEdit(const QString& text) { SF_SET(inputQueryBodyEdit_, text, changed); }

    Q_INVOKABLE void InputQuerySaveButtonClick();

Q_SIGNALS:
    void changed();

private:
    TDialogType FDialogType = dtInputQuery;
    QString FDialogTitle;
    QString FDialogBody;
    QString FInputQueryResult;
    std::function<void()> FProc;

    bool inputQueryVisible_ = true;
    QString inputQueryTitleText_;
    QString inputQueryBodyEdit_;
};

extern TFrameDialogs* FrameDialogs;
