/*
 * Builds the panel's widgets for the selected tab and turns their clicks into callbacks. A tab
 * change goes through renderPanel, which drops the whole widget tree and makes a new one from
 * content_, so a value that must outlive a tab change has to be kept in the controller and not in
 * a widget. The height is worked out first, because the content area and the footer are placed
 * from it. loadView must run before the preferred size is read; setViewHost may come before or
 * after it, as renderPanel uses the host it finds.
 */
#include "panel/pet_control_panel_view_controller.h"

#include "panel/pet_control_buttons.h"
#include "panel/pet_control_icon_store.h"
#include "panel/pet_control_views.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace velvo {
namespace {

constexpr int gearSide = 17;

// Rounds the edges and takes the width between them, so neighbours that share an edge leave no gap
// and do not overlap. Three tabs of 56.67 points across 170 get edges at 0, 57, 113 and 170, hence
// widths of 57, 56 and 57. The height is at least 1, so that a hairline does not vanish.
QRect pixelFrame(double x, double y, double width, double height) {
    const int left = static_cast<int>(std::lround(x));
    const int top = static_cast<int>(std::lround(y));
    return {left, top, static_cast<int>(std::lround(x + width)) - left,
            std::max(static_cast<int>(std::lround(y + height)) - top, 1)};
}

QRect pixelFrame(const QRectF& rect) {
    return pixelFrame(rect.x(), rect.y(), rect.width(), rect.height());
}

// An icon that cannot be had becomes an empty optional, so a button can still be built without a
// picture when the sheet is missing.
std::optional<QImage> iconCell(int index) {
    if (const QImage* image = PetControlIconStore::image(index)) {
        return *image;
    }
    return std::nullopt;
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// How long the floating scroller stays after the last scroll or pointer movement.
constexpr int scrollerShowMilliseconds = 900;

// Shows the floating scroller while the tiles move or the pointer is over them and hides it a
// moment after, as overlay scrollers do; it shows once when the panel opens, so a person sees
// there is more below.
class ScrollerFader : public QObject {
public:
    // The scroller is the fader's parent, so the fader and its timer go when the scroller goes and
    // need no other owner.
    ScrollerFader(QScrollBar* scroller, QWidget* watched) : QObject(scroller), scroller_(scroller) {
        timer_.setSingleShot(true);
        timer_.setInterval(scrollerShowMilliseconds);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // While the handle is held or the pointer rests on the scroller, the timer starts over
            // instead of hiding it under the person's hand.
            if (scroller_->isSliderDown() || scroller_->underMouse()) {
                timer_.start();
                return;
            }
            scroller_->hide();
        });
        // Both widgets are watched: the viewport reports the pointer over the tiles, the scroller
        // reports it over itself.
        watched->installEventFilter(this);
        scroller->installEventFilter(this);
        flash();
    }

    void flash() {
        scroller_->show();
        // Starting a running timer restarts its full interval, so the wait counts from the latest
        // movement and not from the first.
        timer_.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Wheel:
            flash();
            break;
        default:
            break;
        }
        // False lets the event go on to its widget; returning true here would swallow the wheel
        // and stop the scrolling.
        return false;
    }

private:
    QScrollBar* scroller_;
    QTimer timer_;
};

// A scroll view without background whose vertical scroller floats over the content's right
// edge instead of taking room from it, and hides itself when not in use.
QScrollArea* makeScrollArea(QWidget* root, const QRectF& frame, double documentHeight,
                            bool scrolls) {
    auto* area = new QScrollArea(root);
    area->setGeometry(pixelFrame(frame));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The built-in bar stays hidden and so takes no width from the tiles, but it still holds the
    // range and the position. The overlay made below mirrors it.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setAttribute(Qt::WA_NoSystemBackground);
    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    // The height is rounded up so the last row is not cut by a fraction of a point. The size is
    // set by hand because the tiles are placed without a layout that could work it out.
    document->resize(static_cast<int>(std::lround(frame.width())),
                     static_cast<int>(std::ceil(documentHeight)));
    area->setWidget(document);
    // QScrollArea::setWidget switches background filling on for the widget it is given, so it has
    // to be switched off again after that call.
    document->setAutoFillBackground(false);
    if (scrolls) {
        auto* overlay = new QScrollBar(Qt::Vertical, area);
        overlay->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical{background:transparent;width:6px;margin:2px 0 2px 0;}"
            "QScrollBar::handle:vertical{background:rgba(90,70,58,90);border-radius:3px;"
            "min-height:18px;}"
            "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"));
        overlay->setGeometry(area->width() - 6, 0, 6, area->height());
        QScrollBar* inner = area->verticalScrollBar();
        // Range and position follow the built-in bar, and dragging the overlay moves the built-in
        // bar in turn. The two-way link comes to rest because setting a bar to the value it
        // already has emits no signal.
        QObject::connect(inner, &QScrollBar::rangeChanged, overlay, &QScrollBar::setRange);
        QObject::connect(inner, &QScrollBar::valueChanged, overlay, &QScrollBar::setValue);
        QObject::connect(overlay, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
        // The connections above report later changes only, so the range and page step that exist
        // already are copied once by hand.
        overlay->setRange(inner->minimum(), inner->maximum());
        overlay->setPageStep(inner->pageStep());
        overlay->setSingleStep(8);
        inner->setSingleStep(8);
        overlay->setObjectName(QStringLiteral("petControlScroller"));
        // The overlay is a sibling of the viewport and must lie above it to be seen and to receive
        // the mouse.
        overlay->raise();
        auto* fader = new ScrollerFader(overlay, area->viewport());
        // Scrolling by whatever means changes the built-in bar's value, so this also covers
        // movement that the event filter does not see.
        QObject::connect(inner, &QScrollBar::valueChanged, fader, [fader] { fader->flash(); });
    }
    return area;
}

} // namespace

PetControlPanelViewController::PetControlPanelViewController(PetControlPanelContent content)
    : content_(std::move(content)) {}

PetControlPanelViewController::~PetControlPanelViewController() {
    // Without a host the content has no parent widget that would free it, so the controller
    // deletes it. If the host went first and took the content along, the pointer is null and the
    // delete does nothing.
    delete view_.data();
}

// The host and offset are kept for later renderings, which create their root widget there
// directly. Content that exists already is moved over: changing a widget's parent hides it and
// resets its position, hence the move and show after it.
void PetControlPanelViewController::setViewHost(QWidget* host, QPoint offset) {
    host_ = host;
    offset_ = offset;
    if (view_) {
        view_->setParent(host);
        view_->move(offset);
        view_->show();
    }
}

void PetControlPanelViewController::loadView() {
    renderPanel();
}

// Rebuilds everything for the selected tab: size, root, header, tab bar, the tab's own content,
// footer. Settings need no item count, since that tab's height is fixed.
void PetControlPanelViewController::renderPanel() {
    int count = 0;
    switch (selectedTab) {
    case PetControlTab::actions:
        count = static_cast<int>(content_.actions.size());
        break;
    case PetControlTab::scenes:
        count = static_cast<int>(content_.scenes.size());
        break;
    case PetControlTab::settings:
        break;
    }
    const double height = petControlPanelHeight(selectedTab, count);
    preferredContentSize_ = {petControlPanelWidth, height};

    auto* root = new PetControlPanelBackgroundView(host_);
    root->setObjectName(QStringLiteral("petControlPanel"));
    // The heights of the three tabs are whole numbers, so the conversion to int loses nothing.
    root->setGeometry(
        QRect(offset_, QSize(static_cast<int>(petControlPanelWidth), static_cast<int>(height))));
    if (QWidget* old = view_) {
        // The old content may hold the button whose click is being handled.
        old->hide();
        old->deleteLater();
    }
    // The new root and size are in place before the size is reported, so a listener that asks the
    // controller during the callback gets the new values.
    view_ = root;
    if (onPreferredSizeChanged) {
        onPreferredSizeChanged(preferredContentSize_);
    }
    addHeader(root);
    addTabBar(root);
    switch (selectedTab) {
    case PetControlTab::actions:
        addActions(root, height);
        break;
    case PetControlTab::scenes:
        addScenes(root, height);
        break;
    case PetControlTab::settings:
        addSettings(root);
        break;
    }
    addFooter(root, height);
    // Shown last, once its children exist, so they appear together with it. Without a host nothing
    // is shown, because a parentless widget would open as a window of its own; setViewHost does it
    // later.
    if (host_) {
        root->show();
    }
}

void PetControlPanelViewController::addHeader(QWidget* root) {
    auto* dot = new PetControlLabel(QStringLiteral("●"),
                                    {.fontSize = 8.5,
                                     .weight = PanelFontWeight::bold,
                                     .color = panelColor(217, 133, 50),
                                     .alignment = Qt::AlignLeft | Qt::AlignVCenter},
                                    root);
    dot->setGeometry(pixelFrame(10, 9, 10, 16));
    auto* name = new PetControlLabel(text(content_.petName),
                                     {.fontSize = 10.5,
                                      .weight = PanelFontWeight::medium,
                                      .color = panelColor(78, 57, 46),
                                      .alignment = Qt::AlignLeft | Qt::AlignVCenter},
                                     root);
    name->setObjectName(QStringLiteral("petName"));
    name->setGeometry(pixelFrame(22, 8, 128, 17));
    // No desktop-wide symbol set to draw a gear from: the icon sheet has one.
    QImage gearImage(14, 14, QImage::Format_ARGB32_Premultiplied);
    // The transparent picture stays in use when the sheet gives no cell, so the settings button is
    // made in either case.
    gearImage.fill(Qt::transparent);
    if (const QImage* cell = PetControlIconStore::image(petControlSettingsIcon)) {
        gearImage = *cell;
    }
    auto* gear = new PetControlImageButton(gearImage, root);
    gear->setObjectName(QStringLiteral("settingsButton"));
    gear->setAccessibleName(QStringLiteral("设置"));
    gear->setGeometry(pixelFrame(164, 7, gearSide, gearSide));
    connect(gear, &QAbstractButton::clicked, this, [this] { settingsPressed(); });
}

void PetControlPanelViewController::addTabBar(QWidget* root) {
    auto* bar = new PetControlBoxView({.radius = 6,
                                       .fill = panelColor(242, 238, 230),
                                       .borderWidth = 0.6,
                                       .border = panelColor(222, 211, 196, 0.95)},
                                      root);
    // The tabs are children of the bar, and this attribute shuts out a widget's children as well,
    // so it has to be off for the tabs to get clicks.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    bar->setGeometry(pixelFrame(10, 34, 170, 22));
    const QString titles[] = {QStringLiteral("动作"), QStringLiteral("场景"),
                              QStringLiteral("设置")};
    // The loop index serves as position, as index into the titles and as the value of
    // PetControlTab, so the three orders must agree.
    for (int i = 0; i < 3; ++i) {
        auto* tab = new PetControlTabButton(titles[i], bar);
        tab->tag = i;
        tab->selectedStyle = i == static_cast<int>(selectedTab);
        tab->setObjectName(QStringLiteral("tab%1").arg(i));
        tab->setGeometry(pixelFrame(i * 170.0 / 3, 0, 170.0 / 3, 22));
        connect(tab, &QAbstractButton::clicked, this, [this, i] { tabChanged(i); });
    }
}

void PetControlPanelViewController::addActions(QWidget* root, double height) {
    const QRectF area = petControlContentArea(height);
    const int count = static_cast<int>(content_.actions.size());
    if (count == 0) {
        auto* empty = new PetControlLabel(QStringLiteral("这只桌宠还没有可播放的动作"),
                                          {.fontSize = 8.5,
                                           .weight = PanelFontWeight::regular,
                                           .color = panelSecondaryTextColor(),
                                           .alignment = Qt::AlignCenter},
                                          root);
        empty->setObjectName(QStringLiteral("emptyActions"));
        empty->setGeometry(pixelFrame(area.adjusted(8, 10, -8, -10)));
        return;
    }
    QScrollArea* scroll = makeScrollArea(root, area, petControlActionDocumentHeight(count, height),
                                         petControlActionsScroll(count));
    scroll->setObjectName(QStringLiteral("actionScroll"));
    for (int i = 0; i < count; ++i) {
        const PetControlActionItem& item = content_.actions[static_cast<std::size_t>(i)];
        // Tiles are children of the scrolled document, not of the root, so their frames start at 0
        // and they move with the scrolling.
        auto* tile = new PetControlTileButton(scroll->widget());
        tile->setGeometry(pixelFrame(petControlActionTileFrame(i)));
        tile->setText(text(item.title));
        tile->setImage(iconCell(item.iconIndex));
        tile->itemIndex = i;
        tile->selectedStyle = false;
        tile->fontSize = 8.3;
        // The click carries the position in content_.actions, which the handler looks up again.
        // The list must therefore keep its order for as long as these tiles exist.
        connect(tile, &QAbstractButton::clicked, this, [this, i] { actionPressed(i); });
    }
}

void PetControlPanelViewController::addScenes(QWidget* root, double height) {
    const QRectF area = petControlContentArea(height);
    const int count = static_cast<int>(content_.scenes.size());
    // There is no empty case here, since petControlSceneItems puts the entry without a scene first
    // even when the pet has no scenes.
    QScrollArea* scroll = makeScrollArea(root, area, petControlSceneDocumentHeight(count, height),
                                         petControlScenesScroll(count));
    scroll->setObjectName(QStringLiteral("sceneScroll"));
    for (int i = 0; i < count; ++i) {
        const PetControlSceneItem& item = content_.scenes[static_cast<std::size_t>(i)];
        auto* button = new PetControlSceneButton(item.preview, scroll->widget());
        button->setGeometry(pixelFrame(petControlSceneButtonFrame(i)));
        button->setText(text(item.title));
        button->itemIndex = i;
        // The mark shows the state from when the content was built. It is not updated on a click,
        // which asks for the panel to be dismissed.
        button->selectedStyle = item.isActive;
        connect(button, &QAbstractButton::clicked, this, [this, i] { scenePressed(i); });
    }
}

// The rows are 32 high and start at 61 and 99, which leaves 6 between them. The second ends at
// 131, above the footer's line at 135 for this tab's height of 167.
void PetControlPanelViewController::addSettings(QWidget* root) {
    addSwitchRow(root, QStringLiteral("安静模式"), QStringLiteral("停止主动互动"), 61,
                 content_.quietMode, &PetControlPanelViewController::quietChanged);
    addSwitchRow(root, QStringLiteral("智能陪伴"), QStringLiteral("根据使用状态选择动作"), 99,
                 content_.smartBehavior, &PetControlPanelViewController::smartChanged);
}

// Both settings share this row; the member function passed in says which one a change goes to. The
// labels and the switch are siblings of the box, created after it and therefore drawn on top.
void PetControlPanelViewController::addSwitchRow(
    QWidget* root, const QString& title, const QString& detail, double y, bool isOn,
    void (PetControlPanelViewController::*action)(bool)) {
    auto* box = new PetControlBoxView({.radius = 7,
                                       .fill = panelWhite(0.6),
                                       .borderWidth = 0.6,
                                       .border = panelColor(224, 211, 195, 0.9)},
                                      root);
    box->setGeometry(pixelFrame(0, y, 170, 32));
    auto* titleLabel = new PetControlLabel(title,
                                           {.fontSize = 8.8,
                                            .weight = PanelFontWeight::semibold,
                                            .color = panelColor(78, 57, 46),
                                            .alignment = Qt::AlignLeft | Qt::AlignVCenter},
                                           root);
    titleLabel->setGeometry(pixelFrame(8, y + 4, 112, 12));
    auto* detailLabel = new PetControlLabel(detail,
                                            {.fontSize = 6.6,
                                             .weight = PanelFontWeight::regular,
                                             .color = panelSecondaryTextColor(),
                                             .alignment = Qt::AlignLeft | Qt::AlignVCenter},
                                            root);
    detailLabel->setGeometry(pixelFrame(8, y + 17, 118, 9));
    auto* toggle = new PetControlSwitch(root);
    toggle->setObjectName(title);
    // The state is set before the signal is connected, so building the row does not report a
    // change that nobody made.
    toggle->setChecked(isOn);
    toggle->setGeometry(pixelFrame(132, y + 7, 31, 18));
    connect(toggle, &QAbstractButton::toggled, this,
            [this, action](bool on) { (this->*action)(on); });
}

void PetControlPanelViewController::addFooter(QWidget* root, double height) {
    const double footerTop = petControlFooterTop(height);
    auto* separator = new PetControlBoxView(
        {.radius = 0, .fill = panelColor(222, 211, 196, 0.75), .borderWidth = 0, .border = {}},
        root);
    // The line runs the panel's full width, 4 points above the footer row, and its half point
    // becomes one pixel in pixelFrame.
    separator->setGeometry(pixelFrame(0, footerTop - 4, 190, 0.5));
    // With the library button, the row is split: 10 to 150 for it, a gap of 4, then 154 to 180 for
    // a quit button with a symbol alone. Without it, quitting gets the whole width and a title.
    if (content_.library == PetControlLibraryButton::shown) {
        auto* library = new PetControlFooterButton(QStringLiteral("打开桌宠管理"),
                                                   iconCell(petControlLibraryIcon),
                                                   FooterButtonLayout::iconAndTitle, root);
        library->setObjectName(QStringLiteral("libraryButton"));
        library->setGeometry(pixelFrame(10, footerTop, 140, 20));
        connect(library, &QAbstractButton::clicked, this, [this] { libraryPressed(); });
        // No desktop-wide symbol set offers a power symbol: the panel draws its own.
        auto* quit = new PetControlFooterButton(
            QString(), powerSymbolImage(petControlIconSide, panelColor(117, 96, 81)),
            FooterButtonLayout::iconOnly, root);
        quit->setObjectName(QStringLiteral("quitButton"));
        quit->setGeometry(pixelFrame(154, footerTop, 26, 20));
        quit->setToolTip(QStringLiteral("退出桌宠"));
        quit->setAccessibleName(QStringLiteral("退出桌宠"));
        connect(quit, &QAbstractButton::clicked, this, [this] { quitPressed(); });
    } else {
        auto* quit =
            new PetControlFooterButton(QStringLiteral("退出桌宠"), iconCell(petControlSettingsIcon),
                                       FooterButtonLayout::iconAndTitle, root);
        quit->setObjectName(QStringLiteral("quitButton"));
        quit->setGeometry(pixelFrame(10, footerTop, 170, 20));
        connect(quit, &QAbstractButton::clicked, this, [this] { quitPressed(); });
    }
}

// The range check protects the cast to the enumeration. Choosing the tab that is already selected
// builds the content again as well.
void PetControlPanelViewController::tabChanged(int tag) {
    if (tag < 0 || tag > 2) {
        return;
    }
    selectedTab = static_cast<PetControlTab>(tag);
    renderPanel();
}

// The gear leads to the same place as the third tab.
void PetControlPanelViewController::settingsPressed() {
    selectedTab = PetControlTab::settings;
    renderPanel();
}

void PetControlPanelViewController::actionPressed(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(content_.actions.size())) {
        return;
    }
    // The id is copied before the callbacks run, so the string passed on does not depend on
    // content_ staying unchanged meanwhile. The action is started first and the dismissal asked
    // for after it.
    const std::string id = content_.actions[static_cast<std::size_t>(itemIndex)].id;
    if (onAction) {
        onAction(id);
    }
    if (onDismissRequested) {
        onDismissRequested();
    }
}

void PetControlPanelViewController::scenePressed(int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(content_.scenes.size())) {
        return;
    }
    // Position and scene index differ by one, because the first entry is the pet without a scene:
    // position 0 passes on no index, position 1 passes scene 0.
    const std::optional<int> index = content_.scenes[static_cast<std::size_t>(itemIndex)].index;
    if (onScene) {
        onScene(index);
    }
    if (onDismissRequested) {
        onDismissRequested();
    }
}

void PetControlPanelViewController::quietChanged(bool on) {
    // Stored as well as reported: the switch is destroyed on a tab change, and the next one takes
    // its state from content_.
    content_.quietMode = on;
    if (onQuietMode) {
        onQuietMode(on);
    }
}

void PetControlPanelViewController::smartChanged(bool on) {
    // Kept for the same reason as the quiet setting; otherwise returning to the settings tab would
    // show the old state.
    content_.smartBehavior = on;
    if (onSmartBehavior) {
        onSmartBehavior(on);
    }
}

void PetControlPanelViewController::libraryPressed() {
    // The library is opened before the panel is asked to go, so the callback still runs with the
    // panel in place.
    if (onOpenLibrary) {
        onOpenLibrary();
    }
    if (onDismissRequested) {
        onDismissRequested();
    }
}

// Unlike the library button, this one asks for no dismissal; what happens to the panel is left to
// the quit callback.
void PetControlPanelViewController::quitPressed() {
    if (onQuit) {
        onQuit();
    }
}

} // namespace velvo
