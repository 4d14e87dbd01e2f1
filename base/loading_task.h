// One shape for the loading tasks of the screens and the start-up: the work runs on a worker
// of the shared pool and makes a result; the result is handed to the UI thread and given to
// its owner there, but only while the owner still lives and nobody cancelled the task. The
// task never touches the owner itself, so an owner destroyed meanwhile is simply skipped. An
// error of the work, or of the hand-over, goes to the error report.
#pragma once

#include "base/error_report.h"
#include "base/game_errors.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class TLoadingTask {
public:
    // The worker's part has ended (the hand-over may still be queued).
    QFuture<void> finished;

    // The hand-over, if still to come, gives nothing to the owner.
    void Cancel()
    {
        if (cancelled_)
            cancelled_->store(true);
    }

    // Starts work() on the pool; done(owner, result) runs on the UI thread afterwards, and
    // failed(owner) instead of it when the work raised (after the report).
    template <class TOwner, class TWork, class TDone>
    static TLoadingTask Start(TOwner* owner, TWork work, TDone done, std::type_identity_t<std::function<void(TOwner&)>> failed = {})
    {
        using TResult = std::invoke_result_t<TWork>;
        TLoadingTask task;
        task.cancelled_ = std::make_shared<std::atomic<bool>>(false);
        auto hand_over = [guard = QPointer<TOwner>(owner), cancelled = task.cancelled_, done = std::move(done),
                          failed = std::move(failed)](std::optional<TResult> result, QString error) mutable {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [guard, cancelled, done = std::move(done), failed = std::move(failed), result = std::move(result),
                 error = std::move(error)]() mutable {
                    if (!guard || cancelled->load())
                        return; // the owner went, or gave up on the task, meanwhile
                    if (!result) {
                        Report_error(error);
                        if (failed)
                            failed(*guard);
                        return;
                    }
                    Guarded([&] { done(*guard, std::move(*result)); });
                },
                Qt::QueuedConnection);
        };
        task.finished = QtConcurrent::run([work = std::move(work), hand_over = std::move(hand_over)]() mutable {
            std::optional<TResult> result;
            QString error;
            try {
                result.emplace(work());
            } catch (const std::exception& e) {
                error = Error_message(e);
            } catch (...) {
                error = QStringLiteral("Unexpected error");
            }
            hand_over(std::move(result), std::move(error));
        });
        return task;
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};
