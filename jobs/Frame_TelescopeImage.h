// The telescope picture puzzle: a picture cut into 4 x 4 tiles, scrambled in 8 pairs; the
// player swaps two cells at a time until the picture is whole.
#pragma once

#include "jobs/mini_game_frame.h"
#include "base/game_classes.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct TNewCasePos {
    std::int32_t FirstCase = 0;
    std::int32_t SecondCase = 0;
};

// One grid cell: the tile it shows (1 to 16; the cell's tag), its border and the opacity its
// fade heads for.
struct TTelescopeCell {
    int tag = 0;
    QColor border = Qt::white;
    double opacity = 1.0;
};

class TTelescopeCells : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The telescope game owns its cells")
public:
    enum TRole { TagRole = Qt::UserRole + 1, TileSourceRole, BorderColorRole, OpacityTargetRole };
    explicit TTelescopeCells(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const TTelescopeCell& At(int i) const { return cells_[static_cast<size_t>(i)]; }
    void Set(int i, const TTelescopeCell& cell);
    void Set_prefix(const QString& prefix);

private:
    std::vector<TTelescopeCell> cells_;
    QString prefix_;
};

class TFrameTelescopeImage : public TMiniGameFrame {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Mini-games are opened by the job board")
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY changed)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY changed)
    Q_PROPERTY(QString movesText READ movesText NOTIFY changed)
    Q_PROPERTY(bool gameFinished READ gameFinished NOTIFY changed)
    Q_PROPERTY(int movesRightMargin READ movesRightMargin NOTIFY changed)
    Q_PROPERTY(int loadingRightMargin READ loadingRightMargin NOTIFY changed)
    Q_PROPERTY(int gridRightMargin READ gridRightMargin NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* cells READ cells CONSTANT)
    Q_PROPERTY(QString mainImageSource READ mainImageSource NOTIFY changed)
public:
    explicit TFrameTelescopeImage(QObject* parent = nullptr);
    ~TFrameTelescopeImage() override;

    int tabIndex() const { return tabIndex_; }
    bool startEnabled() const { return startEnabled_; }
    QString movesText() const { return movesText_; }
    bool gameFinished() const { return GameFinished; }
    int movesRightMargin() const { return movesRightMargin_; }
    int loadingRightMargin() const { return loadingRightMargin_; }
    int gridRightMargin() const { return gridRightMargin_; }
    QAbstractItemModel* cells() const { return cells_; }
    TTelescopeCells* Cells() const { return cells_; }
    QString mainImageSource() const { return mainImageSource_; }

    int FirstCase = -1;  // cell index, -1 for none
    int SecondCase = -1;
    bool IsSwaping = false;
    bool GameFinished = false;
    std::int32_t Moves = 0;
    TPayment JobReward;

    void SetJobReward(const TPayment& reward) { JobReward = reward; }

    Q_INVOKABLE void StartRectangleClick();
    Q_INVOKABLE void BackRectangleClick();
    bool Key_back() override
    {
        BackRectangleClick();
        return true;
    }
    // A click on the cell at this grid position.
    Q_INVOKABLE void Check(int cell);

    bool Is_solved() const;
    // What the player is told when the picture cannot be read: the job by its card's texts.
    static QString Picture_failed_text(const TJob* job, const TPayment& reward);
    void Shuffle_tiles();

    // Tests: runs on the loading task's thread after the picture is cut, before the hand-over.
    static std::function<void()> Loading_pause;

Q_SIGNALS:
    void changed();
    // The loading task has ended (ready, or failed); for tests and the view.
    void loadingFinished(bool ready);

private:
    void Load_assets();
    // The picture could not be read: back to the board, with the job named in the report.
    void Picture_failed(const QString& cause);
    std::int32_t Draw_new_case(std::vector<std::int32_t>& used);
    void Swap_cases(int a, int b);
    void Swap_selected(int first, int second);
    void Set_cell(int i, const QColor& border, double opacity);

    TTelescopeCells* cells_;
    QString prefix_;
    QString mainImageSource_;
    QString movesText_ = QStringLiteral("Moves : 0");
    int tabIndex_ = 0;
    bool startEnabled_ = false;
    int movesRightMargin_ = 0;
    int loadingRightMargin_ = 30;
    int gridRightMargin_ = 0;
};
