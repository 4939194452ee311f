// tarn_kind6_notice and tarn_kind7_notice: views of the host records of kinds 6 and 7.
//
// Nothing in this system reads those records; the views only carry the host's pointer, valid
// while the handler runs, for a script that knows what its host puts there.
#ifndef TARN_NOTICES_H
#define TARN_NOTICES_H

class tarn_kind6_notice {
public:
    explicit tarn_kind6_notice(const void* record) : record_(record) {}
    const void* record() const { return record_; }

private:
    const void* record_;
};

class tarn_kind7_notice {
public:
    explicit tarn_kind7_notice(const void* record) : record_(record) {}
    const void* record() const { return record_; }

private:
    const void* record_;
};

#endif
