#pragma once
// A window under test: TForm1 with scripted dialogs, and helpers that drive its real widgets
// with QTest events. Files go to a temporary folder of the fixture.
#include "app/axolon.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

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
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        form = std::make_unique<TForm1>(std::move(d));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override { form.reset(); }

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
        g->setCurrentCell(row, col);
        g->editItem(g->item(row, col));
        QLineEdit* ed = g->findChild<QLineEdit*>();
        ASSERT_NE(ed, nullptr);
        ed->selectAll();
        QTest::keyClicks(ed, text);
        QTest::keyClick(ed, Qt::Key_Return);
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

    QTemporaryDir tmp;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<TForm1> form;
};
