/*
 * Loads a picture on a loading task, cuts it into sixteen tiles, publishes them in the image store
 * and lets the player put them back in order. A swap exchanges only the tags of two cells; each
 * tile's image key is derived from its tag, so no pixels move. Check collects two clicks,
 * Swap_selected exchanges the cells and tests the order, and a solved grid goes to Complete_job.
 * The start button does nothing until the loaded tiles have been published and shuffled, in that
 * order.
 */
#include "jobs/Frame_TelescopeImage.h"

#include "base/error_report.h"
#include "base/loading_task.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "jobs/game_image_provider.h"
#include "net/Sockets_Data.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <array>

namespace {
constexpr int Tile_size = 99;
constexpr int Grid_side = 4;
constexpr int Cell_count = Grid_side * Grid_side;
const QColor Selected_border(0xFF, 0x00, 0x00);
const QColor Normal_border(0xFF, 0xFF, 0xFF);

// Tile numbers run from 1, so with the prefix "telescope/3/" tile 7 gets the key
// "telescope/3/tile7".
QString Tile_key(const QString& prefix, int tile) { return prefix + QStringLiteral("tile") + QString::number(tile); }
} // namespace

std::function<void()> TFrameTelescopeImage::Loading_pause;

// ---- Cells ----------------------------------------------------------------------------------

TTelescopeCells::TTelescopeCells(QObject* parent) : QAbstractListModel(parent), cells_(Cell_count)
{
    // Cell i is at home when its tag is i + 1; Is_solved tests the same rule.
    for (int i = 0; i < Cell_count; ++i)
        cells_[static_cast<size_t>(i)].tag = i + 1;
}

// The model is a flat list, so a valid parent (a cell) has no rows of its own.
int TTelescopeCells::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Cell_count; }

QVariant TTelescopeCells::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TTelescopeCell& c = cells_[static_cast<size_t>(index.row())];
    switch (role) {
    case TagRole: return c.tag;
    // The source stays empty until Set_prefix runs, so the view does not ask the store for tiles
    // that are not there yet.
    case TileSourceRole: return prefix_.isEmpty() ? QString() : Game_image_url(Tile_key(prefix_, c.tag));
    case BorderColorRole: return c.border;
    case OpacityTargetRole: return c.opacity;
    default: return {};
    }
}

QHash<int, QByteArray> TTelescopeCells::roleNames() const
{
    return {{TagRole, "tag"}, {TileSourceRole, "tileSource"}, {BorderColorRole, "borderColor"}, {OpacityTargetRole, "opacityTarget"}};
}

void TTelescopeCells::Set(int i, const TTelescopeCell& cell)
{
    cells_[static_cast<size_t>(i)] = cell;
    // Without a role list the signal makes the view read every role of this row again, which
    // covers tag, tile source, border and opacity at once.
    Q_EMIT dataChanged(index(i), index(i));
}

void TTelescopeCells::Set_prefix(const QString& prefix)
{
    prefix_ = prefix;
    // The prefix affects nothing but the image address, so the other roles need no refresh.
    Q_EMIT dataChanged(index(0), index(Cell_count - 1), {TileSourceRole});
}

// ---- The frame ------------------------------------------------------------------------------

TFrameTelescopeImage::TFrameTelescopeImage(QObject* parent)
    : TMiniGameFrame(QStringLiteral("Frame_TelescopeImage.qml"), parent),
      cells_(new TTelescopeCells(this)),
      prefix_(Game_image_prefix(QStringLiteral("telescope")))
{
    Load_assets();
}

TFrameTelescopeImage::~TFrameTelescopeImage() { Game_image_remove_prefix(prefix_); }

void TFrameTelescopeImage::Load_assets()
{
    // The task's result. A read error travels as text in the same struct, so one hand-over handles
    // both outcomes.
    struct TPictures {
        QImage main;
        std::array<QImage, Cell_count> tiles;
        QString error; // why the picture could not be read; empty when it was
    };
    TLoadingTask::Start(
        this,
        [] {
            TPictures pictures;
            try {
                Load_image_asset(QStringLiteral("telescope\\telescope"), pictures.main, ikPNG);
            } catch (const std::exception& e) {
                pictures.error = Error_message(e);
                return pictures;
            }
            for (int r = 0; r < Grid_side; ++r)
                for (int c = 0; c < Grid_side; ++c) {
                    QImage tile(Tile_size, Tile_size, QImage::Format_ARGB32_Premultiplied);
                    // A new QImage has uninitialised pixels, so the tile is cleared before it is
                    // drawn on.
                    tile.fill(Qt::transparent);
                    QPainter p(&tile);
                    // Row r and column c select the source square. For r = 1, c = 2 it starts at
                    // (198, 99) and the tile is stored at index 4 * 1 + 2 = 6, which is published
                    // as tile 7.
                    p.drawImage(QPoint(0, 0), pictures.main, QRect(Tile_size * c, Tile_size * r, Tile_size, Tile_size));
                    // Copying an image while a painter is still active on it makes a deep copy;
                    // ending the painter first lets the array entry share the pixels.
                    p.end();
                    pictures.tiles[static_cast<size_t>(Grid_side * r + c)] = tile;
                }
            if (Loading_pause)
                Loading_pause();
            return pictures;
        },
        [](TFrameTelescopeImage& frame, TPictures pictures) {
            if (!pictures.error.isEmpty()) {
                frame.Picture_failed(pictures.error);
                return;
            }
            // Reported (by the hand-over) and told as not ready when the shuffle fails.
            const auto finished = qScopeGuard([&frame] { Q_EMIT frame.loadingFinished(frame.startEnabled_); });
            // The images go into the store before any address is published, since a request for an
            // unknown key gets a null image.
            Game_image_put(frame.prefix_ + QStringLiteral("main"), pictures.main);
            for (int n = 1; n <= Cell_count; ++n)
                Game_image_put(Tile_key(frame.prefix_, n), pictures.tiles[static_cast<size_t>(n - 1)]);
            frame.mainImageSource_ = Game_image_url(frame.prefix_ + QStringLiteral("main"));
            frame.cells_->Set_prefix(frame.prefix_);
            frame.Shuffle_tiles();
            frame.startEnabled_ = true;
            Q_EMIT frame.changed();
        },
        [](TFrameTelescopeImage& frame) { frame.Picture_failed(QStringLiteral("the loading task failed")); });
}

// Both ways of failing end here: a picture that could not be read and a loading task that failed
// as a whole. Leaving comes last because it schedules this frame's deletion.
void TFrameTelescopeImage::Picture_failed(const QString& cause)
{
    // The cause (with the file's path) is for the log; the player learns which job could not
    // be played and finds the board again.
    qInfo("telescope picture not loaded: %s", qPrintable(cause));
    Q_EMIT loadingFinished(false);
    Report_error(Picture_failed_text(AcceptedJob, JobReward));
    Return_to_job_list();
}

QString TFrameTelescopeImage::Picture_failed_text(const TJob* job, const TPayment& reward)
{
    // Without an accepted job there is no card to name, so the game's general name stands in.
    const QString name = job ? Job_card_name(*job) : Minigame_name(TMG_TelescopeImage);
    return QStringLiteral("The telescope picture for the job %1 (%2) could not be loaded. Please pick another job.")
        .arg(name, Job_card_reward(reward));
}

void TFrameTelescopeImage::Shuffle_tiles()
{
    movesRightMargin_ = 20;
    loadingRightMargin_ = 40;
    gridRightMargin_ = 10;
    Moves = 0;
    std::vector<std::int32_t> used;
    std::vector<TNewCasePos> pairs;
    // Eight pairs use each of the 16 positions exactly once, because both draws share one list of
    // used values. Starting from the ordered grid, every tile therefore leaves its home, and
    // repeating the same eight swaps solves the picture.
    for (int i = 0; i < Cell_count / 2; ++i) {
        TNewCasePos pos;
        pos.FirstCase = Draw_new_case(used);
        pos.SecondCase = Draw_new_case(used);
        pairs.push_back(pos);
    }
    for (const TNewCasePos& pos : pairs)
        Swap_cases(pos.FirstCase, pos.SecondCase);
    Q_EMIT changed();
}

std::int32_t TFrameTelescopeImage::Draw_new_case(std::vector<std::int32_t>& used)
{
    Randomize();
    std::int32_t v;
    // Draws again until the value is new. This ends only while a free value remains; a shuffle
    // makes 16 draws, so the last one still has one position left to find.
    do
        v = Random_int(Cell_count);
    while (std::find(used.begin(), used.end(), v) != used.end());
    used.push_back(v);
    return v;
}

void TFrameTelescopeImage::Swap_cases(int a, int b)
{
    TTelescopeCell ca = cells_->At(a);
    TTelescopeCell cb = cells_->At(b);
    // Border and opacity belong to the position, so they stay while the tags change places. The
    // cells are copies and have to be written back through Set, which also tells the view.
    std::swap(ca.tag, cb.tag);
    cells_->Set(a, ca);
    cells_->Set(b, cb);
}

void TFrameTelescopeImage::Set_cell(int i, const QColor& border, double opacity)
{
    TTelescopeCell c = cells_->At(i);
    c.border = border;
    c.opacity = opacity;
    cells_->Set(i, c);
}

void TFrameTelescopeImage::StartRectangleClick()
{
    Guarded([this] {
        if (!startEnabled_)
            return; // the tiles are not scrambled yet
        SF_SET(tabIndex_, 1, changed);
    });
}

void TFrameTelescopeImage::BackRectangleClick()
{
    Guarded([this] { Return_to_job_list(); });
}

void TFrameTelescopeImage::Check(int cell)
{
    Guarded([&] {
        // Clicks count only on the game tab, outside a running swap and before the win. The range
        // test also protects the unchecked cell access in At.
        if (IsSwaping || GameFinished || tabIndex_ != 1 || cell < 0 || cell >= Cell_count)
            return;
        if (FirstCase < 0) {
            FirstCase = cell;
            Set_cell(cell, Selected_border, 0.5);
        } else if (SecondCase < 0) {
            // Choosing the same cell twice is accepted: it counts as a move, swaps nothing and
            // clears the selection.
            IsSwaping = true;
            SecondCase = cell;
            Set_cell(cell, Selected_border, 0.5);
            ++Moves;
            movesText_ = QStringLiteral("Moves : ") + QString::number(Moves);
            Q_EMIT changed();
            Swap_selected(FirstCase, SecondCase);
        }
    });
}

void TFrameTelescopeImage::Swap_selected(int first, int second)
{
    // The destructor clears the selection on every way out, exceptions included. Until then
    // IsSwaping stays true, so a click that arrives during the signals or Complete_job is ignored.
    struct TDone {
        TFrameTelescopeImage* f;
        ~TDone()
        {
            f->FirstCase = -1;
            f->SecondCase = -1;
            f->IsSwaping = false;
        }
    } done{this};
    if (first != second)
        Swap_cases(first, second);
    Set_cell(first, Normal_border, 1.0);
    Set_cell(second, Normal_border, 1.0);
    // Set before the signal, so the view reads the finished state together with the last swap.
    GameFinished = Is_solved();
    Q_EMIT changed();
    if (GameFinished) {
        // The win is reported for the accepted job once the player has closed the box; the
        // finished grid stays until the back button.
        Complete_job(JobReward);
    }
}

bool TFrameTelescopeImage::Is_solved() const
{
    for (int i = 0; i < Cell_count; ++i)
        if (cells_->At(i).tag != i + 1)
            return false;
    return true;
}
