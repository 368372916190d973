#pragma once
// A window under test: TForm1 with scripted dialogs, and helpers that drive its real widgets
// with QTest events. Files go to a temporary folder of the fixture.
#include "app/axolon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>

// A file of the project's samples (ocr-files/).
inline QString sample(const char* name) {
    return QDir(QStringLiteral(QM_SAMPLES_DIR)).filePath(QString::fromLatin1(name));
}

// Answers the window's dialogs from queues; an empty queue, or a null QString in the file
// queue, answers "cancel".
class ScriptedDialogs : public UserDialogs {
public:
    std::deque<QString> fileAnswers;
    std::deque<bool> okCancelAnswers;
    std::vector<FileDialog> fileDialogsShown;
    std::vector<std::pair<QString, QString>> boxesShown; // text, title
    std::vector<QString> errors;

    std::optional<QString> openFile(const FileDialog& d) override { return next(d); }
    std::optional<QString> saveFile(const FileDialog& d) override { return next(d); }
    bool askOkCancel(const QString& text, const QString& title) override {
        boxesShown.emplace_back(text, title);
        if (okCancelAnswers.empty()) return false;
        bool a = okCancelAnswers.front();
        okCancelAnswers.pop_front();
        return a;
    }
    void showError(const QString& text) override { errors.push_back(text); }

private:
    std::optional<QString> next(const FileDialog& d) {
        fileDialogsShown.push_back(d);
        if (fileAnswers.empty()) return std::nullopt;
        QString a = fileAnswers.front();
        fileAnswers.pop_front();
        if (a.isNull()) return std::nullopt;
        return std::optional<QString>(std::in_place, a);
    }
};

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        recreate();
    }
    void TearDown() override { form.reset(); }

    // A fresh window, as at program start.
    void recreate() {
        form.reset();
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        form = std::make_unique<TForm1>(std::move(d));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QString file(const QString& name) const { return tmp.filePath(name); }

    // A click as the user makes it: only a control that can be used reacts.
    static void click(QWidget* w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
    }
    static void mouseDown(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(w, b, Qt::NoModifier, QPoint(x, y));
        QTest::mouseRelease(w, b, Qt::NoModifier, QPoint(x, y));
    }
    static void mouseDrag(QWidget* w, QPoint from, QPoint to) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }
    // Replaces the text of a field by typing, key by key.
    static void type(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    static void type(QmSpinEdit* s, const QString& text) { type(s->lineEdit(), text); }
    // Types into a cell of the layer grid (column, row).
    void typeCell(int col, int row, const QString& text) {
        QmStringGrid* g = form->AnzGrid;
        g->setFocus();
        g->setCurrentCell(row, col);
        QTest::keyClick(g, Qt::Key_F2); // opens the cell's editor
        QLineEdit* ed = nullptr;
        for (QLineEdit* e : g->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) ed = e;
        ASSERT_NE(ed, nullptr);
        ed->selectAll();
        QTest::keyClick(ed, Qt::Key_Backspace);
        QTest::keyClicks(ed, text);
        QTest::keyClick(ed, Qt::Key_Return);
        QApplication::processEvents(); // the view takes the edited text in a queued step
        ASSERT_EQ(g->cell(col, row), text);
    }

    // The control's own state, whatever its parents' (a control in a hidden group keeps its own).
    static bool ownEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }
    static bool ownVisible(const QWidget* w) { return !w->isHidden(); }
    static qm::Color pixel(const QmImage* im, int x, int y) {
        return im->model().hasPicture() ? im->model().picture()->pixel(x, y) : -1;
    }

    // ">>New Net", the sizes typed into the grid, the mode picked, ">>Next".
    void newNet(std::vector<int> sizes, bool simple = true) {
        type(form->Rows, QString::number(sizes.size()));
        click(form->B1Erstellen);
        for (std::size_t i = 0; i < sizes.size(); ++i) typeCell(1, static_cast<int>(i) + 1, QString::number(sizes[i]));
        click(form->RadioGroup1->item(simple ? 0 : 1));
        click(form->B2begin);
    }

    // Own enabled and visible state of every control of the window description, by name.
    std::map<std::string, std::pair<bool, bool>> snapshot() const {
        std::map<std::string, std::pair<bool, bool>> m;
        for (const ControlRow& row : windowLayout()) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(row.name));
            m[row.name] = {ownEnabled(w), ownVisible(w)};
        }
        return m;
    }

    // Files of 8-byte little-endian doubles, as the program's files are.
    static void writeRecords(const QString& path, const std::vector<double>& values) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (double v : values) {
            unsigned char b[8];
            std::uint64_t u;
            std::memcpy(&u, &v, 8);
            for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
            f.write(reinterpret_cast<const char*>(b), 8);
        }
    }
    static QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static std::vector<double> records(const QString& path) {
        QByteArray b = bytes(path);
        std::vector<double> out;
        for (qsizetype i = 0; i + 8 <= b.size(); i += 8) {
            std::uint64_t u = 0;
            for (int k = 0; k < 8; ++k)
                u |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[i + k])) << (8 * k);
            double v;
            std::memcpy(&v, &u, 8);
            out.push_back(v);
        }
        return out;
    }
    static std::uint64_t bitsOf(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        return u;
    }

    QTemporaryDir tmp;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<TForm1> form;
};
