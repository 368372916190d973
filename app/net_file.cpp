// Saving and loading the network.
#include "axolon.h"

#include "engine/netfile.h"
#include "platform/errors.h"
#include "platform/filenames.h"

#include <QFileInfo>

#include <QFileInfo>

void TForm1::ButSavNetClick() {
    if (!CurrentNet) return;
    auto path = dialogs().chooseSave(SaveDialogNet);
    if (!path) return;
    writeNetFile(*path, *CurrentNet);
    setNetName(*path);
}

void TForm1::Button10Click() {
    if (runInProgress()) return;
    auto path = dialogs().chooseOpen(OpenDialogNet);
    if (!path) return;
    // Read and checked completely first: a failed load leaves the network and every control
    // as they were.
    std::unique_ptr<CNeuronet> net = readNetFile(*path, CurrentNet.get());
    const NetShape before = shapeOf(CurrentNet.get());
    CurrentNet = std::move(net);
    networkReplaced(before);
    setNetName(*path);

    GrNetSpec->setEnabled(false);
    GrNetSpec->hide();
    GrOCRLearn->hide();
    GrError->show();
    GrOCRTest->hide();
    GrSimpleLearn->hide();
    Image->hide();
    ocrbuttons_sperren();
    plainbuttons_sperren();

    GrLern->setEnabled(false);
    ButSavNet->setEnabled(true);
    ButReset->setEnabled(true);
    if (CurrentNet->Mode == 'P') {
        GrSimpleLearn->show();
        GrSimpleLearn->setEnabled(true);
        Image->show();
    } else {
        GrOCRLearn->show();
        GrOCRLearn->setEnabled(true);
        GrOCRTest->show();
        GrError->show();
        ClearI(ImOCRTestDraw);
        ClearI(Imgezoomt);
        ClearI(ImZNeur);
    }
    ImagePat->setClientWidth(400);
    showRightCount();
    // Last, so a weight too large to draw leaves groups that match the network held. The
    // message then says that the network was loaded, and which weight its picture cannot show.
    try {
        drawnet();
    } catch (const qm::RangeError&) {
        const std::string item = CurrentNet->UndrawableItem();
        if (item.empty()) throw;
        throw qm::RangeError("The network of \"" + qm::pathText(QFileInfo(*path).fileName()) + "\" was loaded, but " +
                             item + " is too large to be drawn.");
    }
}
