// The six video inputs as the pages show them: fixed names by source id, the
// order of the page lists (HDMI1, HDMI2, HDMI3, HDMI4, DVI, EXT), the
// rich-text templates their names are drawn in and their icons. Stateless;
// GUI thread.
#pragma once

#include <QString>

class QLabel;

class sourceinfo {
public:
    // "EXT", "DVI", "HDMI1".."HDMI4" for ids 0..5; empty for other ids.
    static QString get_source_name_by_sourceid(unsigned char id);
    // Name at list position 0..5; empty for other positions.
    static QString get_source_name_by_listseq(unsigned char position);
    // Source id at list position 0..4 (2, 3, 4, 5, 1); 0 (EXT) for any other.
    static unsigned char get_source_id_by_listseq(unsigned char position);
    // List position of id 0..5 (5, 4, 0, 1, 2, 3); 0 for any other id.
    static unsigned char get_listseq_by_source_id(unsigned char id);
    // Template with one "%1": green for ids 4 and 5, white for every other id.
    static QString get_source_specialstyle0_by_sourceid(unsigned char id);
    // `name` in the id's colour followed by "(count)" in blue; empty above id 5.
    static QString get_source_specialstyle1_by_sourceid(unsigned char id, QString name, unsigned char count);
    // The same at `pixels` (the templates' 9 px raised for the marks of a
    // name), the count on a line of its own under the name when
    // `countBelow`.
    static QString get_source_specialstyle1_by_sourceid(unsigned char id, QString name, unsigned char count, int pixels,
                                                        bool countBelow);
    // Plain icon of id 0..5 on the label; other ids leave it unchanged.
    static void set_source_pixmap(QLabel* label, unsigned char id);
    // Online or offline icon of id 0..5 on the label; other ids leave it unchanged.
    static void set_sourceonline_pixmap(QLabel* label, unsigned char id, unsigned char online);
};
