// The render window, the batch dialog and the preferences dialog driven through their
// widgets, with a real render session.

#include "render/render_session.h"
#include "jobs/batch.h"
#include "jobs/batch_render.h"
#include "model/document.h"
#include "persistence/param_file.h"
#include "persistence/settings.h"

#include "dialogs/batch_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/render_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <unistd.h>

namespace kel {

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(KEL_SOURCE_DIR) / "examples";
constexpr int kRenderTimeout = 300000;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Forwards the session's events to whatever listens now (the window is made after the session).
struct Relay {
    std::mutex Mutex;
    TRenderListener Target;
    TRenderListener listener() {
        return [this](const TRenderEvent& e) {
            std::lock_guard lock(Mutex);
            if (Target) Target(e);
        };
    }
    void set(TRenderListener l) {
        std::lock_guard lock(Mutex);
        Target = std::move(l);
    }
};

// Runs `act` on the next modal widget of type W that opens, from the event loop.
template <class W>
void onNextModal(std::function<void(W*)> act, int tries = 400) {
    QTimer::singleShot(25, [act, tries] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            act(w);
            return;
        }
        if (tries > 0) onNextModal<W>(act, tries - 1);
    });
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private:
    fs::path m_root;
    TSettingsContext m_ctx;

    TKelDocument example(const char* name) {
        TKelDocument doc;
        const TParamResult r = LoadParamFile(kExamples / name, doc);
        if (!r) qFatal("cannot load %s: %s", name, r.Message.c_str());
        return doc;
    }
    void loadSettings(TKelSettings& s) { LoadSettings(SettingsFilePath(m_root), m_ctx, s); }
    static void click(QWidget* parent, const char* name) {
        auto* b = parent->findChild<QAbstractButton*>(name);
        QVERIFY2(b, name);
        QVERIFY2(b->isEnabled(), name);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void typeNumber(QSpinBox* s, int value) {
        s->setFocus();
        s->selectAll();
        QTest::keyClicks(s, QString::number(value));
        QTest::keyClick(s, Qt::Key_Tab);
    }

private Q_SLOTS:
    void init() {
        m_root = fs::temp_directory_path() / ("kel-dialogs-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "pictures");
        m_ctx = {m_root, 2, 4};
    }
    void cleanup() {
        std::error_code ec;
        fs::permissions(m_root / "pictures", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }

    // A 320 x 240 render with anti-aliasing, saved through the save dialog as PNG, equals
    // the command-line batch's picture of the same file; then a failed save says so and
    // keeps the older file.
    void renderSavesTheBatchPictureAndAFailedSaveKeepsTheOldFile() {
        const TKelDocument doc = example("julia-rabbit.kep");
        TKelSettings settings;
        loadSettings(settings);
        Relay relay;
        TKelDraw session(relay.listener());
        TfmKelPic dlg(session, doc, settings);
        relay.set(dlg.listener());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        typeNumber(dlg.findChild<QSpinBox*>("seWidth"), 320);
        typeNumber(dlg.findChild<QSpinBox*>("seHeight"), 240);
        auto* aa = dlg.findChild<QComboBox*>("cboAASamples");
        aa->setCurrentIndex(2);  // "Adaptive 25"
        int started = 0, ended = 0;
        connect(&dlg, &TfmKelPic::renderStarted, [&] { ++started; });
        connect(&dlg, &TfmKelPic::renderEnded, [&](bool complete) { ended += complete ? 1 : 100; });
        click(&dlg, "btnRender");
        QVERIFY(dlg.rendering());
        QVERIFY(!dlg.findChild<QPushButton*>("btnSavePic")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.rendering(), kRenderTimeout);
        QCOMPARE(started, 1);
        QCOMPARE(ended, 1);
        QVERIFY(dlg.progressText().contains("100.000%"));
        QVERIFY(dlg.remainingText().contains("0:00:00:00"));
        QCOMPARE(dlg.displayedImage().size(), QSize(320, 240));
        QVERIFY(fs::exists(m_root / "LastRender.kep"));

        // Save through the dialog, choosing the PNG type.
        const fs::path saved = m_root / "pictures" / "rabbit.png";
        onNextModal<QFileDialog>([&](QFileDialog* fd) {
            fd->selectNameFilter("PNG files (*.png)");
            // selectFile() on an absolute path is ignored while the dialog's folder model is
            // still loading; typing the name into the dialog's own field is what a user does.
            fd->setDirectory(QString::fromStdString((m_root / "pictures").string()));
            if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit"))
                edit->setText("rabbit");
            else
                fd->selectFile(QString::fromStdString((m_root / "pictures" / "rabbit").string()));
            QMetaObject::invokeMethod(fd, "accept");
        });
        click(&dlg, "btnSavePic");
        QVERIFY(fs::exists(saved));
        QCOMPARE(settings.Picture.PictureFileType, 4);
        QCOMPARE(settings.Picture.PictureDir, m_root / "pictures");

        TBatchArgs args;
        args.Pattern = (kExamples / "julia-rabbit.kep").string();
        args.OutDir = m_root / "cli";
        fs::create_directories(args.OutDir);
        ParseBatchOptions({"-w=320", "-h=240", "-a=2", "-f=png"}, args);
        TCommandLineBatch cli(args);
        cli.run();
        QCOMPARE(cli.renderedCount(), 1);
        const QImage mine(QString::fromStdString(saved.string()));
        const QImage theirs(QString::fromStdString((m_root / "cli" / "julia-rabbit.png").string()));
        QCOMPARE(mine.size(), QSize(320, 240));
        QVERIFY(mine == theirs);

        // A save that cannot be written: a read-only folder (or, for root, whom permissions
        // do not stop, a name too long for the temporary file beside it).
        fs::path old = saved;
        if (geteuid() == 0) {
            old = m_root / "pictures" / (std::string(245, 'k') + ".png");
            fs::copy_file(saved, old);
        }
        const std::string before = readFile(old);
        fs::permissions(m_root / "pictures", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        aa->setCurrentIndex(0);
        click(&dlg, "btnRender");  // another picture, so a write would change the file
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.rendering(), kRenderTimeout);
        QString message;
        onNextModal<QMessageBox>([&](QMessageBox* box) {
            message = box->text();
            box->accept();
        });
        QVERIFY(!dlg.savePictureTo(QString::fromStdString(old.string()), 4));
        QVERIFY2(message.contains("Could not write the picture file."), qPrintable(message));
        QCOMPARE(readFile(old), before);
        QCOMPARE(settings.Picture.PictureFileType, 4);
    }

    // Stop ends the render at once and offers Resume; Resume goes on; the window then
    // renders again normally.
    void stopEndsTheRenderAndResumeGoesOn() {
        const TKelDocument doc = example("mandelbrot.kep");
        TKelSettings settings;
        loadSettings(settings);
        Relay relay;
        TKelDraw session(relay.listener());
        TfmKelPic dlg(session, doc, settings);
        relay.set(dlg.listener());
        dlg.show();
        typeNumber(dlg.findChild<QSpinBox*>("seWidth"), 3000);
        typeNumber(dlg.findChild<QSpinBox*>("seHeight"), 2000);
        dlg.findChild<QComboBox*>("cboAASamples")->setCurrentIndex(7);  // "97 samples": long enough to stop
        auto* stop = dlg.findChild<QPushButton*>("btnResume");
        for (int round = 0; round < 2; ++round) {
            if (round == 0)
                click(&dlg, "btnRender");
            else
                click(&dlg, "btnResume");  // Resume
            QVERIFY(dlg.rendering());
            QCOMPARE(stop->text(), QString("Stop"));
            QTest::qWait(300);
            click(&dlg, "btnResume");  // Stop
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.rendering(), 20000);
            QVERIFY(!session.finalRender().running());
            QVERIFY(!session.finalRender().complete());
            QCOMPARE(stop->text(), QString("Resume"));
            QVERIFY(stop->isEnabled());
            QVERIFY(dlg.findChild<QPushButton*>("btnRender")->isEnabled());
        }
        // A stop right after the start, before any row: the window still comes back.
        click(&dlg, "btnRender");
        click(&dlg, "btnResume");
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.rendering(), 20000);
        typeNumber(dlg.findChild<QSpinBox*>("seWidth"), 96);
        typeNumber(dlg.findChild<QSpinBox*>("seHeight"), 80);
        dlg.findChild<QComboBox*>("cboAASamples")->setCurrentIndex(0);
        click(&dlg, "btnRender");
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.rendering(), kRenderTimeout);
        QVERIFY(session.finalRender().complete());
        QVERIFY(!stop->isEnabled());
        QCOMPARE(dlg.displayedImage().size(), QSize(96, 80));
    }

    // The batch dialog's file list renders every existing file into the destination
    // with a log; "Autosave next render" saves the next render under the parameter file's
    // name, and stays off when the parameters cannot be saved.
    void batchDialogRendersTheListAndAutosaveSavesTheNextRender() {
        const TKelDocument doc = example("mandelbrot.kep");
        TKelSettings settings;
        loadSettings(settings);
        Relay relay;
        TKelDraw session(relay.listener());
        TfmKelPic dlg(session, doc, settings);
        relay.set(dlg.listener());
        dlg.show();
        typeNumber(dlg.findChild<QSpinBox*>("seWidth"), 120);
        typeNumber(dlg.findChild<QSpinBox*>("seHeight"), 90);
        dlg.findChild<QComboBox*>("cboAASamples")->setCurrentIndex(0);

        click(&dlg, "sbBatch");
        TfmBatch* batch = dlg.batchDialog();
        QVERIFY(batch->isVisible());
        batch->setDestination(m_root / "pictures");
        batch->findChild<QComboBox*>("cboFiletype")->setCurrentIndex(3);  // ".png"
        batch->setFilePicker([&](QWidget*, const QString&, bool& returnHere) {
            returnHere = true;
            return QStringList{QString::fromStdString((kExamples / "mandelbrot.kep").string()),
                               QString::fromStdString((m_root / "gone.kep").string()),
                               QString::fromStdString((kExamples / "burning-ship.kep").string())};
        });
        QStringList saved;
        connect(&dlg, &TfmKelPic::pictureSaved, [&](const QString& f) { saved << f; });
        auto* open = batch->findChild<QPushButton*>("sbBatchOpen");
        auto* autosave = batch->findChild<QPushButton*>("sbAutosave");
        click(batch, "sbBatchOpen");
        QCOMPARE(open->text(), QString("Cancel batch"));
        QVERIFY(!autosave->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.rendering(), 5000);
        QVERIFY(dlg.windowTitle().startsWith("Kel Batch Rendering 1/3 : mandelbrot.kep"));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.batchRunning(), kRenderTimeout);
        QCOMPARE(dlg.windowTitle(), QString("Kel Render"));
        QCOMPARE(open->text(), QString("Select Files..."));
        QVERIFY(!open->isChecked());
        QVERIFY(autosave->isEnabled());
        QCOMPARE(saved.size(), 2);
        QVERIFY(fs::exists(m_root / "pictures" / "mandelbrot.png"));
        QVERIFY(fs::exists(m_root / "pictures" / "burning-ship.png"));
        QCOMPARE(settings.Picture.BatchParamDir, kExamples);
        int logs = 0;
        for (const auto& e : fs::directory_iterator(m_root / "pictures"))
            logs += e.path().filename().string().rfind("Batch ", 0) == 0 ? 1 : 0;
        QCOMPARE(logs, 1);

        // "Cancel batch" during a render stops it at once: the rest is not rendered, the
        // log is written and the dialog is ready for the next batch.
        typeNumber(dlg.findChild<QSpinBox*>("seWidth"), 3000);
        typeNumber(dlg.findChild<QSpinBox*>("seHeight"), 2000);
        dlg.findChild<QComboBox*>("cboAASamples")->setCurrentIndex(7);
        batch->setDestination(m_root / "second");
        fs::create_directories(m_root / "second");
        click(batch, "sbBatchOpen");
        QTRY_VERIFY_WITH_TIMEOUT(dlg.rendering(), 5000);
        click(batch, "sbBatchOpen");  // "Cancel batch"
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.batchRunning() && !dlg.rendering(), 20000);
        QCOMPARE(open->text(), QString("Select Files..."));
        QCOMPARE(dlg.windowTitle(), QString("Kel Render"));
        int left = 0;
        for (const auto& e : fs::directory_iterator(m_root / "second"))
            left += e.path().extension() == ".png" ? 100 : 1;
        QCOMPARE(left, 1);  // the log and no picture
        typeNumber(dlg.findChild<QSpinBox*>("seWidth"), 120);
        typeNumber(dlg.findChild<QSpinBox*>("seHeight"), 90);
        dlg.findChild<QComboBox*>("cboAASamples")->setCurrentIndex(0);
        batch->setDestination(m_root / "pictures");

        // Autosave with parameters that are not saved and a save dialog that is cancelled.
        bool paramsSaved = false;
        int saveAsCalls = 0;
        const fs::path paramFile = m_root / "my picture.kep";
        dlg.setHooks({[&] { return paramsSaved; }, [&] { return paramsSaved ? paramFile : fs::path(); },
                      [&] { ++saveAsCalls; return false; }});
        click(batch, "sbAutosave");
        QCOMPARE(saveAsCalls, 1);
        QVERIFY(!autosave->isChecked());
        // Now they are saved: armed until the next render completes.
        paramsSaved = true;
        batch->findChild<QComboBox*>("cboFiletype")->setCurrentIndex(1);  // ".bmp"
        click(batch, "sbAutosave");
        QVERIFY(autosave->isChecked());
        click(&dlg, "btnRender");
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.rendering(), kRenderTimeout);
        QVERIFY(fs::exists(m_root / "pictures" / "my picture.bmp"));
        QVERIFY(!autosave->isChecked());
        QCOMPARE(saveAsCalls, 1);
    }

    // OK stores and writes every option; a thread count alone leaves a complete preview
    // alone, a new aspect restarts it; Cancel changes nothing.
    void preferencesApplyAndPersist() {
        TKelSettings settings;
        loadSettings(settings);
        std::mutex mutex;
        int previewsDone = 0;
        TKelDraw session([&](const TRenderEvent& e) {
            if (std::holds_alternative<TPreviewDone>(e)) {
                std::lock_guard lock(mutex);
                ++previewsDone;
            }
        });
        const int max = session.maxThreadCount();
        session.SetThreadCount(1);
        session.setPreviewSize(1);
        const TKelDocument doc = example("mandelbrot.kep");
        session.StartPreview(doc);
        session.waitIdle();
        QVERIFY(session.previewComplete());
        auto done = [&] {
            std::lock_guard lock(mutex);
            return previewsDone;
        };
        QCOMPARE(done(), 1);

        const TPreferencesContext ctx{1, max, 4, 3, 1};
        {
            TfmKelPreferences dlg(settings, ctx);
            dlg.show();
            QCOMPARE(dlg.findChild<QSpinBox*>("dseNumPreThreads")->maximum(), max);
            if (max > 1) typeNumber(dlg.findChild<QSpinBox*>("dseNumPreThreads"), 2);
            dlg.findChild<QCheckBox*>("cbSaveCompressed")->click();
            dlg.findChild<QCheckBox*>("cbJuliaProgMaxiters")->click();
            dlg.findChild<QComboBox*>("cboPaneAlign")->setCurrentIndex(2);
            typeNumber(dlg.findChild<QSpinBox*>("dseStartColorScheme"), 14);
            click(&dlg, "btnOK");
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QVERIFY(dlg.saveError().isEmpty());
            const TPreferencesChange c = dlg.change();
            QCOMPARE(c.Threads, max > 1);
            QVERIFY(!c.Aspect);
            QVERIFY(!c.PreviewSize);
            QVERIFY(c.PaneAlign);
            // Progressive iterations and thread count: the complete preview is not restarted.
            TPreferencesChange threadsOnly = c;
            threadsOnly.ProgressiveJulia = false;
            const TPreferencesActions a = ApplyPreferences(session, doc, settings.Main, threadsOnly);
            QVERIFY(!a.PreviewRestarted);
            QVERIFY(a.Relayout);
            QCOMPARE(session.threadCount(), max > 1 ? 2 : 1);
            session.waitIdle();
            QCOMPARE(done(), 1);
        }
        TKelSettings reread;
        loadSettings(reread);
        QCOMPARE(reread.Main.UserNumPreThreads, max > 1 ? 2 : 1);
        QVERIFY(reread.Main.SaveParamsCompressed);
        QVERIFY(reread.Main.JuliaNoProgMaxits);
        QCOMPARE(reread.Main.PaneAlignOption, 2);
        QCOMPARE(reread.Main.StartColorScheme, 14);
        QCOMPARE(reread.Main.PreviewSizeOption, 0);  // the forced small size is not stored

        {
            // A new aspect, 20:1 beyond the limit, is stored as 8:1 and restarts the preview.
            TfmKelPreferences dlg(settings, ctx);
            dlg.show();
            typeNumber(dlg.findChild<QSpinBox*>("dsePreAspectH"), 20);
            typeNumber(dlg.findChild<QSpinBox*>("dsePreAspectV"), 1);
            click(&dlg, "btnOK");
            QVERIFY(dlg.change().Aspect);
            const TPreferencesActions a = ApplyPreferences(session, doc, settings.Main, dlg.change());
            QVERIFY(a.PreviewRestarted);
            QVERIFY(a.ClearPreview);
            session.waitIdle();
            QCOMPARE(done(), 2);
            QVERIFY(session.previewComplete());
        }
        loadSettings(reread);
        QCOMPARE(reread.Main.PreAspectH, 8);
        QCOMPARE(reread.Main.PreAspectV, 1);

        // Cancel: nothing changes, in memory or on disk.
        const std::string file = readFile(SettingsFilePath(m_root));
        const TMainSettings before = settings.Main;
        {
            TfmKelPreferences dlg(settings, ctx);
            dlg.show();
            dlg.findChild<QCheckBox*>("cbSuspendSS")->click();
            typeNumber(dlg.findChild<QSpinBox*>("dsePreAspectH"), 5);
            click(&dlg, "btnCancel");
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        }
        QVERIFY(settings.Main == before);
        QCOMPARE(readFile(SettingsFilePath(m_root)), file);
    }

    // The render window reads its keys when made and writes them back when destroyed.
    void renderWindowKeepsItsKeys() {
        TKelSettings settings;
        loadSettings(settings);
        settings.Picture.AASetting = 5;
        settings.Picture.CropRender = true;
        settings.Picture.RecentSizes = {{1024, 768}};
        Relay relay;
        TKelDraw session(relay.listener());
        const TKelDocument doc;
        {
            TfmKelPic dlg(session, doc, settings);
            QCOMPARE(dlg.findChild<QComboBox*>("cboAASamples")->currentIndex(), 5);
            auto* recent = dlg.findChild<QComboBox*>("cboRecentSize");
            QCOMPARE(recent->count(), 1);
            recent->setCurrentIndex(0);
            QTest::keyClick(recent, Qt::Key_Delete);
            QCOMPARE(recent->count(), 0);
            dlg.findChild<QComboBox*>("cboAASamples")->setCurrentIndex(1);
            QVERIFY(!dlg.findChild<QToolButton*>("sbMask")->isEnabled());  // no region is hidden
        }
        QCOMPARE(settings.Picture.AASetting, 1);
        QVERIFY(settings.Picture.CropRender);
        QVERIFY(settings.Picture.RecentSizes.empty());
        TKelDocument hidden;
        hidden.P.ShowRegions[0] = false;
        TfmKelPic dlg(session, hidden, settings);
        QVERIFY(dlg.findChild<QToolButton*>("sbMask")->isEnabled());
    }
};

}  // namespace kel

QTEST_MAIN(kel::DialogsTest)
#include "dialogs_test.moc"
