/*
 * Keeps the state of the in-window question and passes the player's answer back. A caller sets the
 * type first, since title and body reach the view only under dtInputQuery, then the procedure, and
 * calls ShowDialog. Save stores the text, runs the procedure and hides the panel, whose visibility
 * is kept by MainForm.
 */
#include "app/Frame_Dialogs.h"

#include "app/MainUnit.h"
#include "base/error_report.h"

TFrameDialogs* FrameDialogs = nullptr;

TFrameDialogs::TFrameDialogs(QObject* parent) : TFrame(parent) {}

void TFrameDialogs::MakeFrame()
{
    FrameDialogs = new TFrameDialogs(MainForm);
    if (MainForm)
        MainForm->Frames_changed();
    FrameDialogs->HideDialog();
}

void TFrameDialogs::ReleaseFrame()
{
    TFrameDialogs* frame = FrameDialogs;
    // Cleared before the signal, so views that read the frame again get null while the object
    // still lives.
    FrameDialogs = nullptr;
    if (MainForm)
        MainForm->Frames_changed();
    if (frame)
        frame->deleteLater();
}

void TFrameDialogs::ShowDialog()
{
    if (MainForm)
        MainForm->Set_dialogs_layout_visible(true);
}

void TFrameDialogs::HideDialog()
{
    if (MainForm)
        MainForm->Set_dialogs_layout_visible(false);
}

void TFrameDialogs::SetDialogType(TDialogType type)
{
    FDialogType = type;
    if (type == dtInputQuery)
        SF_SET(inputQueryVisible_, true, changed);
}

void TFrameDialogs::SetDialogTitle(const QString& title)
{
    FDialogTitle = title;
    if (FDialogType == dtInputQuery)
        SF_SET(inputQueryTitleText_, title, changed);
}

void TFrameDialogs::SetDialogBody(const QString& body)
{
    FDialogBody = body;
    if (FDialogType == dtInputQuery)
        SF_SET(inputQueryBodyEdit_, body, changed);
}

void TFrameDialogs::InputQuerySaveButtonClick()
{
    Guarded([this] {
        FInputQueryResult = inputQueryBodyEdit_;
        if (FProc)
            FProc();
        // The procedure may have released the frame, which clears this pointer.
        if (FrameDialogs)
            FrameDialogs->HideDialog();
    });
}
