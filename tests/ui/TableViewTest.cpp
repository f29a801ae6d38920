/*
 * Drives TTableView through Qt Test, with a fresh ProgramFolder and a shown 320 by 300
 * RecordingTableView for each test, released in reverse order by cleanup. Rows come from AddRow
 * with the program's cell pictures. RecordingTableView logs every DidSelectRow call, so a test can
 * set the calls a row made beside what its cells show. The tests cover how strips stack, clearing
 * while scrolled, selection by call and by click, errors for a missing picture, arrow and page
 * scrolling, and handing wheel events up to the window.
 */
#include "UiTestSupport.h"

#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"
#include "views/TableView.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Joins the name onto Context().ImagesFolder by plain concatenation; no separator is added here.
std::string Picture(const std::string& name) {
    return Context().ImagesFolder + name;
}

// A table view that records what its rows report.
class RecordingTableView : public TTableView {
public:
    // Every (section, row) pair passed to DidSelectRow, in call order, with repeats kept.
    std::vector<std::pair<int, int>> Selections;
    void DidSelectRow(int section, int row) override {
        // The base handler runs first, so if it throws, nothing is recorded.
        TTableView::DidSelectRow(section, row);
        Selections.emplace_back(section, row);
    }
};

// The view takes ownership through AddCell, and the returned raw pointer stays valid while the
// view keeps the cell. Row 3 gets the title "Row 3".
TTableViewCell* AddRow(TTableView& view, int section, int row) {
    auto cell = std::make_unique<TTableViewCell>(&view);
    cell->Section = section;
    cell->Row = row;
    cell->SetBackgroundImage(Picture("credential_cell_bkg.bmp"));
    cell->SetSelectedBackgroundImage(Picture("credential_cell_selected_bkg.bmp"));
    cell->TitleLabel->setText(QString("Row %1").arg(row));
    return view.AddCell(std::move(cell));
}

// All rows go into section 0 as rows 0 to rows-1. At 60 pixels a row, row n starts at y = 60n.
void Fill(TTableView& view, int rows) {
    for (int i = 0; i < rows; ++i)
        AddRow(view, 0, i);
}

// Both the background and the title colour must show the selection. The pictures are compared in
// RGB32, so alpha plays no part.
bool LooksSelected(const TTableViewCell* cell) {
    return Pixels(cell->BackgroundPicture()) ==
               Pixels(QString::fromStdString(Picture("credential_cell_selected_bkg.bmp"))) &&
           cell->TitleLabel->palette().color(QPalette::WindowText) == QColor(Qt::white);
}

} // namespace

class TableViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<RecordingTableView> view_;

private slots:
    // Waiting for exposure means geometry and grabs reflect a laid-out, painted widget.
    void init() {
        folder_ = std::make_unique<ProgramFolder>();
        view_ = std::make_unique<RecordingTableView>();
        view_->resize(320, 300);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    // The view goes before the folder it may read pictures from.
    void cleanup() {
        view_.reset();
        folder_.reset();
    }

    void ClearingAnEmptyViewDoesNothing() {
        view_->Clear();
        QCOMPARE(view_->NextTop(), 0);
        QVERIFY(view_->Cells().empty());
        QCOMPARE(view_->ContentHeight(), 0);
        // (160, 150) is the centre of the 320 by 300 view, and white there means nothing was
        // drawn.
        QCOMPARE(Shown(view_.get()).pixelColor(160, 150), QColor(Qt::white));
    }

    void StripsLieEdgeToEdgeInTheOrderAdded() {
        auto* header = view_->AddSectionHeader(std::make_unique<TTableViewSectionHeader>(view_.get()));
        auto* first = AddRow(*view_, 0, 0);
        auto* second = AddRow(*view_, 0, 1);
        auto* footer = view_->AddSectionFooter(std::make_unique<TTableViewSectionFooter>(view_.get()));
        // The header is 40 high, each row 60, the footer 55. They stack as 0, 40, 100, 160, so
        // NextTop and ContentHeight both reach 40 + 60 + 60 + 55 = 215.
        QCOMPARE(header->geometry(), QRect(0, 0, 320, 40));
        QCOMPARE(first->geometry(), QRect(0, 40, 320, 60));
        QCOMPARE(second->geometry(), QRect(0, 100, 320, 60));
        QCOMPARE(footer->geometry(), QRect(0, 160, 320, 55));
        QCOMPARE(view_->NextTop(), 215);
        QCOMPARE(view_->ContentHeight(), 215);
        QCOMPARE(header->TitleLabel->geometry(), QRect(30, 10, 260, 30));
        QCOMPARE(footer->TextArea->geometry(), QRect(30, 5, 260, 40));
        QCOMPARE(first->TitleLabel->geometry(), QRect(20, 0, 280, 60));
        QCOMPARE(view_->Cells().size(), size_t(2));
        QCOMPARE(view_->HeadersAndFooters().size(), size_t(2));
    }

    void ARebuildWhileScrolledStartsAtTheTopOfTheContent() {
        Fill(*view_, 20);
        view_->ScrollTo(300);
        QCOMPARE(view_->ScrollOffset(), 300);
        // A QPointer turns null when its widget is destroyed, which lets the test see the old
        // strip go.
        QPointer<TTableViewCell> old = view_->Cells().front();

        view_->Clear();
        // After a scroll to 300, Clear leaves the next top at -300. The refill below still starts
        // its first row at 0, and the last at 19 * 60 = 1140.
        QCOMPARE(view_->NextTop(), -300);
        QVERIFY(view_->Cells().empty());
        Fill(*view_, 20);
        QCOMPARE(view_->Cells().front()->y(), 0);
        QCOMPARE(view_->Cells().back()->y(), 19 * 60);

        // The strips of the old list are gone once control is back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // This only passes once deferred deletes have run, so Clear schedules the strips for
        // deletion rather than deleting them at once.
        QVERIFY(old.isNull());
    }

    void SelectRowActsAsAClick() {
        Fill(*view_, 4);
        // SelectRow goes through DidSelectRow, so it is recorded, and only the matching cell is
        // selected and drawn as selected.
        view_->SelectRow(0, 2);
        QCOMPARE(view_->Selections, (std::vector<std::pair<int, int>>{{0, 2}}));
        for (TTableViewCell* cell : view_->Cells()) {
            QCOMPARE(cell->IsSelected(), cell->Row == 2);
            QCOMPARE(LooksSelected(cell), cell->Row == 2);
        }

        // A second SelectRow moves the selection: the earlier row is deselected.
        view_->SelectRow(0, 3);
        QVERIFY(!view_->Cells()[2]->IsSelected());
        QVERIFY(view_->Cells()[3]->IsSelected());
        QCOMPARE(view_->Selections.size(), size_t(2));
    }

    void SelectRowWithoutAMatchChangesNothing() {
        Fill(*view_, 3);
        view_->SelectRow(0, 1);
        view_->Selections.clear();
        // Section 1 has no rows and row 7 is past the end, so neither call reaches DidSelectRow,
        // and the earlier selection of row 1 stays.
        view_->SelectRow(1, 1);
        view_->SelectRow(0, 7);
        QVERIFY(view_->Selections.empty());
        QVERIFY(view_->Cells()[1]->IsSelected());
    }

    void ClicksOnARowOrItsTitleSelectItEveryTime() {
        Fill(*view_, 3);
        TTableViewCell* row = view_->Cells()[1];
        // A click straight on the cell.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
        // Through the window, as the pointer would: the title lets the click through.
        QTest::mouseClick(view_->windowHandle(), Qt::LeftButton, {},
                          row->TitleLabel->mapTo(view_.get(), QPoint(5, 5)));
        // Both clicks are recorded, so choosing the row that is already selected reports it again.
        QCOMPARE(view_->Selections, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));
        QVERIFY(row->IsSelected());
        QVERIFY(!view_->Cells()[0]->IsSelected());
    }

    void ClicksOnHeadersAndFootersDoNothing() {
        auto* header = view_->AddSectionHeader(std::make_unique<TTableViewSectionHeader>(view_.get()));
        AddRow(*view_, 0, 0);
        auto* footer = view_->AddSectionFooter(std::make_unique<TTableViewSectionFooter>(view_.get()));
        // Headers and footers are not cells, so clicks on them never reach DidSelectRow.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(footer->TextArea, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(view_->Selections.empty());
        QVERIFY(!view_->Cells()[0]->IsSelected());
    }

    void AMissingPictureRaisesAnErrorNamingTheFile() {
        AddRow(*view_, 0, 0);
        auto cell = std::make_unique<TTableViewCell>(view_.get());
        const std::string missing = Picture("no_such_picture.bmp");
        try {
            // The cell was never added, so the failed load leaves the view's single row alone.
            cell->SetBackgroundImage(missing);
            QFAIL("a missing picture must raise an error");
        } catch (const std::exception& error) {
            // The message carries the full path of the missing file.
            QVERIFY(std::string(error.what()).find(missing) != std::string::npos);
        }
        // The rows added before stay.
        QCOMPARE(view_->Cells().size(), size_t(1));

        // A selected picture is loaded only when shown: the error comes with the selection.
        TTableViewCell* row = view_->Cells()[0];
        // Setting the selected picture does not load it, so the throw only comes from
        // SetSelected(true).
        row->SetSelectedBackgroundImage(missing);
        QVERIFY_THROWS_EXCEPTION(std::exception, row->SetSelected(true));
    }

    void SettingTheNormalPictureOfASelectedRowShowsItAtOnce() {
        Fill(*view_, 1);
        TTableViewCell* row = view_->Cells()[0];
        row->SetSelected(true);
        // The row stays selected, yet the new normal picture is what it shows.
        row->SetBackgroundImage(Picture("credential_group_cell_bkg.bmp"));
        QVERIFY(row->IsSelected());
        QCOMPARE(Pixels(row->BackgroundPicture()),
                 Pixels(QString::fromStdString(Picture("credential_group_cell_bkg.bmp"))));
    }

    void ScrollingByArrowsAndPages() {
        Fill(*view_, 40);
        QScrollBar* bar = view_->ScrollArea()->verticalScrollBar();
        const int visible = view_->ScrollArea()->viewport()->height();
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // One arrow step scrolls 8 pixels. A page is one viewport height, and a page back from
        // there returns to 0.
        QCOMPARE(view_->ScrollOffset(), 8);
        view_->ScrollTo(0);
        view_->ScrollPage(true);
        QCOMPARE(view_->ScrollOffset(), visible);
        view_->ScrollPage(false);
        QCOMPARE(view_->ScrollOffset(), 0);
    }

    void TheViewLeavesTheWheelToTheWindow() {
        Fill(*view_, 40);
        QWidget* viewport = view_->ScrollArea()->viewport();
        // A delta of -120 is one notch downward.
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        QCOMPARE(view_->ScrollOffset(), 0);
        // The view leaves the event unaccepted, so it goes on to the parent widgets.
        QVERIFY(!wheel.isAccepted());
    }

    void ContentHeightCanBeFixedByTheList() {
        Fill(*view_, 12);
        // An explicit height overrides the one built from the strips, and Clear resets it to 0.
        view_->SetContentHeight(12 * 60);
        QCOMPARE(view_->ContentHeight(), 720);
        view_->Clear();
        QCOMPARE(view_->ContentHeight(), 0);
    }
};

// QTEST_MAIN supplies main and the application object the widgets need.
QTEST_MAIN(TableViewTest)
#include "TableViewTest.moc"
