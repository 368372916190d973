// Names, descriptions and values for assistive technology. A screen reader finds the
// window's own drawn controls as pictures with a name, a description (the tooltip) and a
// value in words; the other controls keep the roles and values Qt gives them.
#include "axolon.h"

#include "engine/rightcount.h"
#include "platform/localenum.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLocale>

namespace {

// A drawn control: a picture whose value says what it shows.
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(QmImage* image) : QAccessibleWidget(image, QAccessible::Graphic) {}
    QString text(QAccessible::Text t) const override {
        auto* image = static_cast<QmImage*>(widget());
        if (t == QAccessible::Value) return image->accessibleValue ? image->accessibleValue() : QString();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* pictures(const QString&, QObject* object) {
    if (auto* image = dynamic_cast<QmImage*>(object)) return new PictureAccessible(image);
    return nullptr;
}

struct Name {
    const char* control;
    const char* name;
};

// A name for every control of the window description: captions alone say too little in
// places ("R", "V", two "Open").
// clang-format off
const Name names[] = {
    {"Rows", "Number of layers"},
    {"Button10", "Load Net"}, {"Button17", "Quit"}, {"ButSavNet", "Save Net"}, {"B1Erstellen", "New Net"},
    {"AnzGrid", "Neurons per layer"}, {"B2begin", "Next: create the network"}, {"RadioGroup1", "Mode"},
    {"ButPatternsSetNew", "New pattern set"}, {"ButOpen", "Open pattern set"}, {"ButSavPat", "Save pattern set"},
    {"PatNr", "Pattern pair number"}, {"LabAnzPat", "Existing pattern pairs"}, {"ButAddPat", "Add pattern pair"},
    {"ImagePat", "Pattern pair strip"},
    {"Button6", "Learn 1 step"}, {"Button1", "Learn 10 steps"}, {"Button2", "Learn 100 steps"},
    {"Button3", "Learn 1000 steps"}, {"Button4", "Learn 10 000 steps"}, {"Button7", "Learn 100 000 steps"},
    {"Button8", "Learn to the target error"}, {"Button5", "Stop the run"}, {"ButReset", "Reset the weights"},
    {"etaedit", "Learning rate"}, {"momedit", "Momentum"}, {"EditNoise", "Noise"}, {"sollerror", "Target error"},
    {"ErrorLabel", "Error"}, {"ErrorImage", "Error chart"}, {"StatusLine", "Status"},
    {"Button14", "New letter set"}, {"ButOpeLet", "Open letter set"}, {"ButSavLet", "Save letter set"},
    {"LetNr", "Letter number"}, {"LabAnzLet", "Existing letters"}, {"ButAddLet", "Add letter"},
    {"ButClear", "Clear the drawing pad"}, {"ImOCRLernDraw", "Drawing pad"}, {"sollchar", "Letter drawn"},
    {"ButAnalyse", "Prepare and add the letter"}, {"ImOCRLernZoom", "Prepared drawing"},
    {"ImOCRLernNeur", "Prepared letter grid"},
    {"ImOCRTestDraw", "Test pad"}, {"ButTestClear", "Clear the test pad"}, {"Button16", "Recognise the test drawing"},
    {"AusQuelle", "Recognise the prepared letter"}, {"Imgezoomt", "Prepared test drawing"},
    {"ImZNeur", "Test letter grid"}, {"ImErg", "Letter outputs"}, {"Image", "Network view"},
};
// clang-format on

QString number(double v) { return QLocale().toString(v, 'f', 4); }

// A pad or a grid picture is black where nothing is drawn.
QString inkValue(const QmImage* image) {
    if (!image->model().hasPicture()) return QStringLiteral("empty");
    const auto& picture = *image->model().picture();
    for (int y = 0; y < image->clientHeight(); ++y)
        for (int x = 0; x < image->clientWidth(); ++x)
            if (picture.pixel(x, y) != qm::clBlack) return QStringLiteral("a drawing");
    return QStringLiteral("empty");
}

} // namespace

void TForm1::setAccessibility() {
    static const bool installed = (QAccessible::installFactory(pictures), true);
    (void)installed;
    for (const Name& n : names)
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(n.control)))
            w->setAccessibleName(QString::fromUtf8(n.name));
    // Every other control is described by its tooltip as it stands (Qt's widgets read it when
    // they have no description), so a tooltip that changes stays the description. The grid's
    // table reads only its own.
    AnzGrid->setAccessibleDescription(AnzGrid->toolTip());

    ImagePat->accessibleValue = [this] { return stripValue(); };
    ErrorImage->accessibleValue = [this]() -> QString {
        if (!CurrentNet) return {};
        const std::size_t last = static_cast<std::size_t>((CurrentNet->HistoryPos + 15) % 16);
        return QStringLiteral("last error ") + qm::formatFixed7(CurrentNet->History[last]);
    };
    ImErg->accessibleValue = [this] { return lastReading_; };
    Image->accessibleValue = [this]() -> QString {
        if (!CurrentNet || CurrentNet->Layers.empty()) return {};
        QStringList sizes, outputs;
        for (const CNeuronlayer& layer : CurrentNet->Layers) sizes << QString::number(layer.Count - 1);
        const CNeuronlayer& out = CurrentNet->Layers.back();
        for (std::int32_t j = 1; j < out.Count; ++j) outputs << number(out.Neurons[static_cast<std::size_t>(j)].Output);
        return QStringLiteral("network ") + sizes.join(QLatin1Char('-')) + QStringLiteral(", outputs ") +
               outputs.join(QStringLiteral(" "));
    };
    for (QmImage* image : {ImOCRLernDraw, ImOCRTestDraw, ImOCRLernZoom, ImOCRLernNeur, Imgezoomt, ImZNeur})
        image->accessibleValue = [image] { return inkValue(image); };
    // A screen reader that was already listening got a plain widget's interface while the
    // picture was being made; it makes way for the picture's.
    for (QmImage* image : images()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(image);
        if (a && !dynamic_cast<PictureAccessible*>(a)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(a));
            QAccessible::queryAccessibleInterface(image);
        }
    }
}

// The pair on the strip in words: "pair 0: inputs 0 1, targets 1".
QString TForm1::stripValue() const {
    if (!CurrentNet || !CurrentNet->Patterns) return {};
    const CMusterSatz& set = *CurrentNet->Patterns;
    const std::int32_t p = PatNr->value();
    if (p < 0 || p >= set.Count) return {};
    const CMusterPaar& pair = set.GetPair(p);
    QStringList in, out;
    for (std::int32_t k = 0; k < set.InputCount; ++k) in << qm::formatGeneral(pair.GetInput(k));
    for (std::int32_t k = 0; k < set.TargetCount; ++k) out << qm::formatGeneral(pair.GetTarget(k));
    return QStringLiteral("pair ") + qm::formatInt(p) + QStringLiteral(": inputs ") + in.join(QLatin1Char(' ')) +
           QStringLiteral(", targets ") + out.join(QLatin1Char(' '));
}
