-- The reports database on the database server, in the current layout: the same tables and
-- columns, in the same order, as the file database, with primary keys and the relations
-- as foreign keys. The programs run it batch by batch (a batch ends at a line that holds
-- only GO) and put the database name typed at the creation in place of the name below.
-- Text columns compare without regard to letter case.
CREATE DATABASE "Horalind3SQL"
GO
USE "Horalind3SQL"
GO
CREATE TABLE tblReports (
    intReportID int IDENTITY (1, 1) NOT NULL,
    numHours real NULL,
    strSubject nvarchar (255) NULL,
    strMonthName nvarchar (255) NULL,
    strWeekdayName nvarchar (255) NULL,
    dtmDate datetime NULL,
    curCost money NULL,
    dteReported datetime NULL,
    intPersonID int NULL,
    intMeta1ID int NULL,
    intMeta2ID int NULL,
    intMeta3ID int NULL,
    strBody ntext NULL,
    CONSTRAINT PK_tblReports PRIMARY KEY (intReportID)
)
GO
CREATE TABLE tblMeta1 (
    intMeta1ID int IDENTITY (1, 1) NOT NULL,
    strName nvarchar (255) NULL,
    strCategory nvarchar (255) NULL,
    strSuperCategory nvarchar (255) NULL,
    curRate money NULL,
    blnEnabled bit NULL,
    CONSTRAINT PK_tblMeta1 PRIMARY KEY (intMeta1ID)
)
GO
CREATE TABLE tblMeta2 (
    intMeta2ID int IDENTITY (1, 1) NOT NULL,
    strName nvarchar (255) NULL,
    strCategory nvarchar (255) NULL,
    strSuperCategory nvarchar (255) NULL,
    curRate money NULL,
    blnEnabled bit NULL,
    CONSTRAINT PK_tblMeta2 PRIMARY KEY (intMeta2ID)
)
GO
CREATE TABLE tblMeta3 (
    intMeta3ID int IDENTITY (1, 1) NOT NULL,
    strName nvarchar (255) NULL,
    strCategory nvarchar (255) NULL,
    strSuperCategory nvarchar (255) NULL,
    curRate money NULL,
    blnEnabled bit NULL,
    CONSTRAINT PK_tblMeta3 PRIMARY KEY (intMeta3ID)
)
GO
CREATE TABLE tblPersons (
    intPersonID int IDENTITY (1, 1) NOT NULL,
    strPersonName nvarchar (255) NULL,
    strPersonCategory nvarchar (255) NULL,
    CONSTRAINT PK_tblPersons PRIMARY KEY (intPersonID)
)
GO
CREATE TABLE tblSettings (
    intSettingsID int IDENTITY (1, 1) NOT NULL,
    intCostCarrier smallint NULL,
    intReportTo smallint NULL,
    strReportToValue nvarchar (255) NULL,
    CONSTRAINT PK_tblSettings PRIMARY KEY (intSettingsID)
)
GO
CREATE TABLE tblMetaLists (
    intMetaListID int IDENTITY (1, 1) NOT NULL,
    strMetaListCaption nvarchar (255) NULL,
    strMetaListCategoryCaption nvarchar (255) NULL,
    strMetaListSuperCategoryCaption nvarchar (255) NULL,
    CONSTRAINT PK_tblMetaLists PRIMARY KEY (intMetaListID)
)
GO
CREATE TABLE tblOtherSettings (
    intSettingID int IDENTITY (1, 1) NOT NULL,
    strPropName nvarchar (255) NULL,
    strPropValue ntext NULL,
    CONSTRAINT PK_tblOtherSettings PRIMARY KEY (intSettingID)
)
GO
ALTER TABLE tblReports ADD CONSTRAINT "PersonReports" FOREIGN KEY (intPersonID) REFERENCES tblPersons (intPersonID)
GO
ALTER TABLE tblReports ADD CONSTRAINT "Meta1Reports" FOREIGN KEY (intMeta1ID) REFERENCES tblMeta1 (intMeta1ID)
GO
ALTER TABLE tblReports ADD CONSTRAINT "Meta2Reports" FOREIGN KEY (intMeta2ID) REFERENCES tblMeta2 (intMeta2ID)
GO
ALTER TABLE tblReports ADD CONSTRAINT "Meta3Reports" FOREIGN KEY (intMeta3ID) REFERENCES tblMeta3 (intMeta3ID)
GO
