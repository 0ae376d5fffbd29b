#pragma once
// The smiley chooser of a discussion window: a menu window below the button that asked for it,
// holding a tracking matrix of the smileys' pictures of one network (the service's own, or another
// network's set) that highlights the cell under the pointer; the chosen smiley's text goes to the
// delegate and the chooser closes.

#include <QObject>
#include <QPointer>
#include <QStringList>

class PrlMenuWindow;
class PrlTrackingMatrix;
class QWidget;

class PrlSmileyDelegate {
public:
    virtual ~PrlSmileyDelegate() = default;
    virtual void smileySelected(QString const& text) = 0;
};

class PrlSmileyController : public QObject {
    Q_OBJECT
public:
    static constexpr int columns = 4;
    static constexpr int cellSide = 28;
    static constexpr int pictureSide = 20;

    ~PrlSmileyController() override;

    // The set of the network (0 the service's own; any other network has the other set).
    void setCloudType(int cloudType) { m_cloudType = cloudType; }
    int cloudType() const { return m_cloudType; }
    QStringList smileys() const;
    // Shows the chooser over the parent window, below the origin; the delegate is not retained
    // and is dropped when the chooser closes.
    void showWindowWithParent(QWidget* parent, QWidget* origin, PrlSmileyDelegate* delegate);
    QWidget* chooser() const;
    PrlTrackingMatrix* matrix() const;
    // What a click on the smiley's button does.
    void choose(QString const& text);

private:
    int m_cloudType = 0;
    QPointer<PrlMenuWindow> m_chooser;
    QPointer<PrlTrackingMatrix> m_matrix;
    PrlSmileyDelegate* m_delegate = nullptr;
};
