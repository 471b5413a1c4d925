#pragma once

#include <KavriVendorEmp/kavrivendoremp_export.h>

#include <QString>
#include <QWidget>

#include <memory>

namespace KavriVendorEmp {

class VendorEmployeePrivate;

/// Maintains which active employees are linked to one vendor.
///
/// Two lists side by side: the active employees not linked to the vendor and those linked to it.
/// The user moves employees between them; "Commit to Database" posts the pending links and unlinks
/// to the server page and reloads both lists.
///
/// Set the vendor first, then the server: setting the server loads the lists.
class KAVRIVENDOREMP_EXPORT VendorEmployee : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError)
    Q_PROPERTY(int pendingChanges READ pendingChanges NOTIFY pendingChangesChanged)
    /// Larger text on request: the whole design (positions, sizes and the fitted font) scaled
    /// by this factor, 1.0 (the default) to 3.0.
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom)

public:
    explicit VendorEmployee(QWidget *parent = nullptr);
    ~VendorEmployee() override;

    /// Stores the vendor whose employees the next load shows.
    /// Accepts decimal digits with an optional sign and surrounding blanks.
    /// @throws std::invalid_argument for a text that is not a number (the empty text included)
    /// @throws std::out_of_range for a number beyond 32 bits
    /// On either failure the stored vendor ID keeps its previous value.
    Q_INVOKABLE void setVendorID(const QString &ptVendorID);

    /// Stores the URL prefix of the server pages (as given, unchecked) and loads both lists from
    /// PtServerName + "/VendorEmployee.asp?VendorID=" + vendor ID. Returns when the load has
    /// ended; a failed load leaves the lists empty and says nothing but lastError().
    /// "https://user:password@host/..." sends the credentials with the first request over https,
    /// and over http once the server asks for them.
    Q_INVOKABLE void setServerName(const QString &PtServerName);

    /// Posts the pending links and unlinks to the server page and waits for the transfer to end.
    /// Neither reloads the lists nor touches the buttons; "Commit to Database" does both.
    Q_INVOKABLE void SaveToDatabase();

    /// Form-encodes a text the way the save encodes each statement.
    Q_INVOKABLE QString urlEncode(const QString &theData) const;

    /// Why the last load or save failed, in one line: the URL (never its password) and the HTTP
    /// status, the network or TLS error, the refused redirect or the document error. Empty after a
    /// load or save that worked. A failed load says nothing to the user; a host can show this.
    QString lastError() const;

    /// The rows a commit would link or unlink now: those whose change code is not a plain number.
    /// A load sets it to 0; moves, and their undo and redo, change it.
    int pendingChanges() const;

    /// Values outside 1.0 to 3.0 are brought to the nearer end (a NaN to 1.0).
    void setZoom(qreal zoom);
    qreal zoom() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    /// pendingChanges() has a new value.
    void pendingChangesChanged(int pendingChanges);

private:
    Q_DISABLE_COPY(VendorEmployee)
    std::unique_ptr<VendorEmployeePrivate> d;
    friend class VendorEmployeePrivate;
};

} // namespace KavriVendorEmp
