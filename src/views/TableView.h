#pragma once
// The list framework every list of the window is built from: a borderless, vertically
// scrolling view that stacks full-width strips from the top down (section headers, rows and
// section footers) edge to edge, in the order they are added. Rows are never recycled: a list
// is rebuilt by clearing every strip and adding new ones.

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QWheelEvent;
class TTableView;

// Hands a wheel event that reached a control to its window, in the window's coordinates, and
// takes over whether the window accepted it. The window turns each notch into a page of the list
// or editor under the pointer; left to the controls, the event stops at a scroll area, and over a
// scroll bar QScrollBar takes it itself (three arrow steps). Used by every part of a table view.
void ForwardWheelToWindow(QWidget* from, QWheelEvent* wheel);

// A full-width strip of a table view. It is created with its table view as owner and lives
// inside the view's scrolled content until the view is cleared or destroyed.
class TTableViewStrip : public QWidget {
    Q_OBJECT
public:
    explicit TTableViewStrip(TTableView* owner, int height);
    TTableView* Owner() const { return owner_; }

protected:
    // The wheel goes to the window, as from the rest of the view.
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class TTableView;
    // Places the strip's label or text area; run when the strip is added.
    virtual void LayoutStrip() = 0;

    TTableView* owner_;
};

// A row: a background picture stretched over it and a title label over the picture. A click
// on the row, its picture or its title selects it.
class TTableViewCell : public TTableViewStrip {
    Q_OBJECT
public:
    explicit TTableViewCell(TTableView* owner, int height = 60);

    virtual void SetSelected(bool value);
    // Places the title 20 pixels from the left, as high as the row and 40 pixels narrower.
    virtual void LayoutSubviews();
    // Selects the row, then lets the table view react.
    virtual void CellClicked();

    // Stores the picture shown while not selected and shows it at once, selected or not.
    void SetBackgroundImage(const std::string& fileName);
    // Stores the picture shown while selected; shows it only while the row is selected.
    void SetSelectedBackgroundImage(const std::string& fileName);
    bool IsSelected() const { return selected_; }

    const std::string& BackgroundFile() const { return backgroundFile_; }
    const std::string& SelectedBackgroundFile() const { return selectedBackgroundFile_; }
    const QPixmap& BackgroundPicture() const { return background_; }

    int Section = -1;
    int Row = -1;
    QLabel* TitleLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void LayoutStrip() override { LayoutSubviews(); }

    QPixmap background_;
    std::string backgroundFile_;
    std::string selectedBackgroundFile_;
    bool selected_ = false;
    bool pressed_ = false;
};

// A section header: a 40-pixel strip in #E1E4E9 with a title label.
class TTableViewSectionHeader : public TTableViewStrip {
    Q_OBJECT
public:
    explicit TTableViewSectionHeader(TTableView* owner);
    // Places the title 30 pixels from the left, 60 pixels narrower than the strip.
    void LayoutSubviews();

    QLabel* TitleLabel;

private:
    void LayoutStrip() override { LayoutSubviews(); }
};

// A section footer: a 55-pixel strip in #E1E4E9 with a read-only, centred multi-line text.
class TTableViewSectionFooter : public TTableViewStrip {
    Q_OBJECT
public:
    explicit TTableViewSectionFooter(TTableView* owner);
    // Places the text 30 pixels from the left, 60 pixels narrower than the strip.
    void LayoutSubviews();

    QLabel* TextArea;

private:
    void LayoutStrip() override { LayoutSubviews(); }
};

class TTableView : public QWidget {
    Q_OBJECT
public:
    explicit TTableView(QWidget* parent = nullptr);
    ~TTableView() override;

    // The base clears every strip; a concrete list then builds its rows.
    virtual void ReloadData();
    // Clicks every row whose section and row equal the arguments, exactly as the user would.
    virtual void SelectRow(int section, int row);
    // Returns every row but the given one to the normal look.
    virtual void DidSelectRow(int section, int row);

    // Removes every row, header and footer; the next strip goes to the top of the content.
    void Clear();
    TTableViewSectionHeader* AddSectionHeader(std::unique_ptr<TTableViewSectionHeader> header);
    TTableViewCell* AddCell(std::unique_ptr<TTableViewCell> cell);
    TTableViewSectionFooter* AddSectionFooter(std::unique_ptr<TTableViewSectionFooter> footer);

    // The vertical scroll offset in pixels.
    void ScrollTo(int position);
    int ScrollOffset() const;
    // One page (the visible height) up or down, as the scroll bar's page request does.
    void ScrollPage(bool down);
    // The height of the scrollable content; lists with rows of one height fix it themselves.
    void SetContentHeight(int height);
    int ContentHeight() const;

    void SetColor(const QColor& color);
    QColor Color() const { return color_; }

    // Where the next strip goes, relative to the top of the visible area as it was when the
    // view was last cleared.
    int NextTop() const { return nextTop_; }
    const std::vector<TTableViewCell*>& Cells() const { return cells_; }
    const std::vector<TTableViewStrip*>& HeadersAndFooters() const { return headersAndFooters_; }
    QScrollArea* ScrollArea() const { return scrollArea_; }
    QWidget* Content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place(TTableViewStrip* strip);

    int nextTop_ = 0;
    // The scroll offset when the view was last cleared: strips are placed in content
    // coordinates at NextTop plus this, so a list rebuilt while scrolled starts at the top.
    int origin_ = 0;
    QScrollArea* scrollArea_;
    QWidget* content_;
    std::vector<TTableViewCell*> cells_;
    std::vector<TTableViewStrip*> headersAndFooters_;
    QColor color_ = Qt::white;
};
