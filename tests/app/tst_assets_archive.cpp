// The asset archive: unpacking, the four-byte picture rule and the loaders.
#include "base/game_errors.h"
#include "base/game_functions.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

// Checks how the game unpacks its asset archive and reads pictures and text from the unpacked
// folder. The loader tests write small files below a shared temporary folder and point the global
// AssetsPath at it, while the extraction tests move the working folder or pass an archive built in
// memory. Both the working folder and AssetsPath belong to the whole process, so they are put back
// after each test. The resource must be set up once before the tests that unpack ASSETS_RESOURCE.
void Starfreight_init_assets_resource();

namespace {

// A file that cannot be opened and an empty file both give an empty array.
QByteArray File_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write_file(const QString& path, const QByteArray& bytes)
{
    // Makes the parent folders first, so a test can write "Assets/json/t.json" into a bare
    // temporary folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Truncate drops what an earlier test or row left in the file, and a short write counts as
    // failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A zip archive with the given members, made in a temporary file.
QByteArray Make_zip(const QList<QPair<QString, QByteArray>>& members)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    int err = 0;
    zip_t* za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return {};
    for (const auto& m : members) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the members must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(za, m.second.constData(), m.second.size(), 0);
        zip_file_add(za, m.first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    }
    // The archive is written to disk here, so the file can be read back only after this call. The
    // temporary folder goes away on return, after the bytes have been read.
    zip_close(za);
    return File_bytes(path);
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestAssetsArchive : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString home_;

private Q_SLOTS:
    void initTestCase()
    {
        Starfreight_init_assets_resource();
        // Taken before any test changes the working folder, so cleanup has a fixed place to return
        // to.
        home_ = QDir::currentPath();
        QVERIFY(dir_.isValid());
    }
    // Qt Test runs this after every test function and every data row, also after a failed one, so
    // no test starts in another's temporary folder or with its AssetsPath.
    void cleanup()
    {
        QDir::setCurrent(home_);
        AssetsPath.clear();
    }

    void assetStreamRestoresSignature_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("png") << int(ikPNG) << QByteArray("\x89\x50\x4E\x47");
        QTest::newRow("jpeg") << int(ikJPEG) << QByteArray("\xFF\xD8\xFF\xE1");
    }
    // The loader puts four bytes chosen by the kind in front of the unchanged file content, so the
    // 16 bytes here come back as 20.
    void assetStreamRestoresSignature()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, signature);
        const QString path = dir_.filePath(QStringLiteral("member"));
        const QByteArray content("0123456789abcdef", 16);
        QVERIFY(Write_file(path, content));
        const QByteArray stream = Load_asset_stream(path, TImageKind(kind));
        QCOMPARE(stream.size(), content.size() + 4);
        QCOMPARE(stream.left(4), signature);
        QCOMPARE(stream.mid(4), content);
        // An empty file is no error: the stream is then the four signature bytes alone.
        QVERIFY(Write_file(path, QByteArray()));
        QCOMPARE(Load_asset_stream(path, TImageKind(kind)), signature);
    }

    void assetStreamErrors()
    {
        QVERIFY_THROWS_EXCEPTION(TGameError, Load_asset_stream(dir_.filePath(QStringLiteral("missing")), ikPNG));
        QVERIFY(Write_file(dir_.filePath(QStringLiteral("x")), "abc"));
        // The file exists, so the error can come only from the kind, which is neither of the two
        // known ones.
        QVERIFY_THROWS_EXCEPTION(TGameError, Load_asset_stream(dir_.filePath(QStringLiteral("x")), TImageKind(2)));
    }

    void picturesDecodeAfterRestoration_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << int(ikPNG) << QByteArray("PNG");
        QTest::newRow("jpeg") << int(ikJPEG) << QByteArray("JPEG");
    }
    // Stores a picture without its first four bytes and expects all three loaders to rebuild it at
    // 40 by 20. The last check uses 1 - kind, which swaps the two kinds only as long as their
    // values are 0 and 1.
    void picturesDecodeAfterRestoration()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, format);
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 10));
        QByteArray file = Encoded(picture, format.constData());
        if (kind == ikJPEG) // the archive's JPEGs open with an APP1 segment
            file[3] = char(0xE1);
        // The trailing slash matters, because asset names are appended to AssetsPath directly.
        AssetsPath = dir_.path() + QStringLiteral("/Assets/");
        QVERIFY(Write_file(AssetsPath + QStringLiteral("pictures/p"), file.mid(4)));
        // The name has a backslash here and a slash in the calls below, and both must reach the
        // same file.
        const QImage loaded = Load_bitmap_asset(QStringLiteral("pictures\\p"), TImageKind(kind));
        QCOMPARE(loaded.size(), QSize(40, 20));
        // Both start as null images, so a matching size shows that the loader filled them.
        QImage viaImage, viaTexture;
        Load_image_asset(QStringLiteral("pictures/p"), viaImage, TImageKind(kind));
        Load_texture_asset(QStringLiteral("pictures/p"), viaTexture, TImageKind(kind));
        QCOMPARE(viaImage.size(), QSize(40, 20));
        QCOMPARE(viaTexture.size(), QSize(40, 20));
        // Decoded as the other kind the bytes make no picture.
        QVERIFY_THROWS_EXCEPTION(TGameError, Load_bitmap_asset(QStringLiteral("pictures/p"), TImageKind(1 - kind)));
    }

    // The byte order mark selects UTF-8 and is dropped from the result; without it each byte is
    // one character, so E9 becomes é. Every line comes back ending in CR LF, also a last line that
    // had no ending: "a\nb\n" gives two lines and no empty third one, and an empty file gives no
    // line at all.
    void readAssetText_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF{\"name\":\"Hi\xCA\xBBiaka\"}\r\n[]") << QString::fromUtf8("{\"name\":\"Hi\xCA\xBBiaka\"}\r\n[]\r\n");
        QTest::newRow("single-byte without mark") << QByteArray("caf\xE9\n2nd") << QString::fromLatin1("caf\xE9\r\n2nd\r\n");
        QTest::newRow("line feeds only") << QByteArray("a\nb\n") << QStringLiteral("a\r\nb\r\n");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void readAssetText()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        AssetsPath = dir_.path() + QStringLiteral("/Assets/");
        QVERIFY(Write_file(AssetsPath + QStringLiteral("json/t.json"), file));
        QCOMPARE(Read_asset_text(QStringLiteral("json\\t.json")), expected);
    }

    void unpacksTheCarriedArchiveTwice()
    {
        QTemporaryDir work;
        QVERIFY(QDir::setCurrent(work.path()));
        const QString path = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
        // The result is an absolute path ending in a slash, the form that AssetsPath needs.
        QCOMPARE(path, QDir(work.path()).absoluteFilePath(QStringLiteral("Assets")) + QLatin1Char('/'));
        QDir assets(path);
        const QStringList first = assets.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!first.isEmpty());

        // Damage an unpacked file; the next start puts every file back.
        QString someFile;
        // Takes whichever file the iterator finds first, since the order is not fixed and any file
        // will do.
        for (QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            someFile = it.next();
            break;
        }
        QVERIFY(!someFile.isEmpty());
        // The first unpacking supplies the reference bytes, so the test needs no knowledge of the
        // archive's content.
        const QByteArray original = File_bytes(someFile);
        QVERIFY(Write_file(someFile, "spoiled"));
        QCOMPARE(Extract_assets(QStringLiteral("ASSETS_RESOURCE")), path);
        QCOMPARE(File_bytes(someFile), original);
    }

    // The target follows the working folder at the time of the call, not the one the program
    // started in.
    void unpacksBelowTheWorkingDirectory()
    {
        QTemporaryDir other;
        QVERIFY(QDir::setCurrent(other.path()));
        const QString path = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
        QVERIFY(path.startsWith(QDir(other.path()).absolutePath()));
        QVERIFY(QDir(other.filePath(QStringLiteral("Assets"))).exists());
    }

    void missingResource()
    {
        try {
            Extract_assets(QStringLiteral("NO_SUCH_RESOURCE"));
            QFAIL("no error raised");
        } catch (const TGameError& e) {
            // The message has to name the resource that was asked for.
            QVERIFY(e.Message().contains(QStringLiteral("NO_SUCH_RESOURCE")));
        }
    }

    void damagedArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        const QByteArray good = Make_zip({{QStringLiteral("Assets/a.txt"), QByteArray(5000, 'a')}});
        QTest::newRow("not a zip") << QByteArray("this is not an archive at all");
        QTest::newRow("empty") << QByteArray();
        // A zip keeps its central directory at the end, so the first half has lost it.
        QTest::newRow("cut in half") << good.left(good.size() / 2);
        QByteArray flipped = good;
        // 30 fixed header bytes and the 12 of "Assets/a.txt" make 42, so index 44 is the third
        // data byte; a longer member name would move it. The directory at the end stays whole, so
        // the damage shows only when the member is read. Writing to the copy leaves the good
        // archive as it was.
        flipped[44] = char(flipped[44] ^ 0x5A); // inside the compressed data, behind the 42-byte local header
        QTest::newRow("corrupted data") << flipped;
        // Unpacked into the subfolder w, this name would resolve to evil.txt directly in the
        // temporary folder, which is where damagedArchives looks for it.
        QTest::newRow("climbs out") << Make_zip({{QStringLiteral("Assets/../../evil.txt"), QByteArray("x")}});
        QTest::newRow("outside Assets") << Make_zip({{QStringLiteral("evil.txt"), QByteArray("x")}});
        QTest::newRow("absolute") << Make_zip({{QStringLiteral("/tmp/evil.txt"), QByteArray("x")}});
    }
    void damagedArchives()
    {
        QFETCH(QByteArray, archive);
        QTemporaryDir target;
        // The target is a subfolder that does not exist yet, which leaves room above it to notice
        // a member that climbs out.
        QVERIFY_THROWS_EXCEPTION(TGameError, Extract_assets_from(archive, target.filePath(QStringLiteral("w"))));
        QVERIFY(!QFile::exists(target.filePath(QStringLiteral("evil.txt"))));
    }

    void unwritableTarget()
    {
        QTemporaryDir target;
        // A file where the Assets folder should go.
        QVERIFY(Write_file(target.filePath(QStringLiteral("Assets")), "in the way"));
        const QByteArray archive = Make_zip({{QStringLiteral("Assets/json/a.json"), QByteArray("[]")}});
        try {
            Extract_assets_from(archive, target.path());
            QFAIL("no error raised");
        } catch (const TGameError& e) {
            // The message must name the path that is blocked, and it is printed if the check
            // fails.
            QVERIFY2(e.Message().contains(QStringLiteral("Assets")), qPrintable(e.Message()));
        }
    }
};

// Runs with a core application only, so the tests need no display; QImage works without one.
QTEST_GUILESS_MAIN(TestAssetsArchive)
#include "tst_assets_archive.moc"
