// Base of the mini-game frames that the job board opens in its game layout. A mini-game ends
// by running Return_to_job_list: the board shows its list again at once, and the frame itself
// goes once the event that asked for it has been handled.
#pragma once

#include "base/frame.h"
#include "base/game_classes.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

// "Job complete! Reward: <value> <currency>"
QString Job_complete_text(const TPayment& reward);

// The card name ("<game type> <ID>") of a job won in this run, for the payment that settles
// it; empty for a job not won in this run.
QString Won_job_name(std::int32_t jobID);

class TMiniGameFrame : public TFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Mini-games are opened by the job board")
    // The QML view that draws this frame (relative to the job board's view).
    Q_PROPERTY(QString view READ view CONSTANT)
public:
    explicit TMiniGameFrame(const QString& view, QObject* parent = nullptr);

    QString view() const { return view_; }

    // Shows the job list again and destroys this frame after the current event.
    void Return_to_job_list();
    bool Returned() const { return returned_; }

    // The game is won: the one way every game reports it. "JobCompleted" goes out for the job
    // accepted now (a later acceptance does not change which job this win pays). Given a
    // reward, the "Job complete! Reward: ..." box shows it first and the report goes once the
    // player has closed the box; then `after` runs, while this frame lives. Without a reward
    // the report goes at once (the game shows its own end), and so does `after`.
    void Complete_job(std::optional<TPayment> boxReward, std::function<void()> after = {});
    // The reward of the accepted job, for the box; none without an accepted job.
    static std::optional<TPayment> Accepted_job_reward();

    // Keyboard play. Escape: the game leaves as its own close or back control would, where it
    // offers one at this moment; false when there is nothing to leave by. Steer: the held
    // direction keys, each of dx and dy -1, 0 or 1 (0, 0: none held).
    virtual bool Key_back() { return false; }
    virtual void Key_steer(int dx, int dy)
    {
        Q_UNUSED(dx);
        Q_UNUSED(dy);
    }

Q_SIGNALS:
    // The board listens to this to switch back to its list.
    void returningToJobList();

private:
    QString view_;
    bool returned_ = false;
};
