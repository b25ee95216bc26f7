// The engine's multi-dimensional arrays: NumberArray (doubles) and
// RecordArray<T> (records and strings; StringArray is its string form).
//
// Up to four dimensions; dimension 0 varies fastest: element (i0, i1, i2, i3)
// is storage index i0 + i1 * stride1 + i2 * stride2 + i3 * stride3. Sizes,
// indices and counts arrive from generated code as doubles and are truncated.
// Every access is checked: a bad index ends the program with run-time error 9,
// storage that cannot be had with error 7. A dimension of size 0 among 1..3
// takes only index 0.
#pragma once

#include <new>

#include "core/engine_string.h"
#include "core/runtime.h"

namespace array_detail {

// What dimensioning to (s0, s1, s2, s3) comes to.
struct DimensionPlan {
    bool noElements;  // s0 below 1: the storage is always replaced
    int capacity;     // (count / block) * block + block
    int sizes[4];
    int strides[3];
    int dimensionCount;
};

// Ends the program with error 7 when the element count does not fit.
DimensionPlan PlanDimension(double s0, double s1, double s2, double s3, int block);

[[noreturn]] void IndexError();
[[noreturn]] void StorageError();

// The storage index of (i0, i1, i2, i3), or -1 when it is out of bounds.
template <typename Array>
int ElementIndex(const Array& a, int i0, int i1, int i2, int i3) {
    if (i0 < 0 || i1 < 0 || i2 < 0 || i3 < 0 || i0 >= a.size0) return -1;
    const int sizes[3] = {a.size1, a.size2, a.size3};
    const int indices[3] = {i1, i2, i3};
    for (int k = 0; k < 3; ++k) {
        int limit = sizes[k] == 0 ? 1 : sizes[k];
        if (indices[k] >= limit) return -1;
    }
    return i0 + i1 * a.stride1 + i2 * a.stride2 + i3 * a.stride3;
}

template <typename Array>
void ApplyPlan(Array& a, const DimensionPlan& plan) {
    a.size0 = plan.sizes[0];
    a.size1 = plan.sizes[1];
    a.size2 = plan.sizes[2];
    a.size3 = plan.sizes[3];
    a.stride1 = plan.strides[0];
    a.stride2 = plan.strides[1];
    a.stride3 = plan.strides[2];
    a.dimensionCount = plan.dimensionCount;
}

// Elements a dimensioned array spans: size0 * max(size1, 1) * ...
template <typename Array>
int SpannedCount(const Array& a) {
    auto atLeastOne = [](int n) { return n < 1 ? 1 : n; };
    return a.size0 * atLeastOne(a.size1) * atLeastOne(a.size2) * atLeastOne(a.size3);
}

}  // namespace array_detail

struct NumberArray {
    double* data = nullptr;  // inlineData or a heap block
    double inlineData[16] = {};
    int stride1 = 0, stride2 = 0, stride3 = 0;
    int size0 = 0, size1 = 0, size2 = 0, size3 = 0;
    int dimensionCount = 0;
    int capacity = 0;

    NumberArray() = default;
    NumberArray(const NumberArray& source) { CopyFrom(source); }
    NumberArray& operator=(const NumberArray& source) {
        CopyFrom(source);
        return *this;
    }
    ~NumberArray();

    double* At(int i0, int i1 = 0, int i2 = 0, int i3 = 0);
    const double* At(int i0, int i1 = 0, int i2 = 0, int i3 = 0) const;
    void Dimension(double s0, double s1 = 0, double s2 = 0, double s3 = 0);  // all 0.0
    double DimensionSize(double dimension) const;  // 0 for a dimension not 0..3
    void SetFromList(int n, const double* values);
    void CopyFrom(const NumberArray& source);
    void Redimension(double s0, double s1 = 0, double s2 = 0, double s3 = 0);  // keeps the overlap
    bool UsesInlineBuffer() const { return data == inlineData; }

private:
    void FreeHeapBlock();
};

// Resetting an element when an array is dimensioned again: a string keeps
// its buffer and becomes empty; any other record becomes a fresh one.
inline void ResetRecord(EngineString& s) { s.Truncate(0); }
template <typename T>
void ResetRecord(T& record) {
    record = T();
}

template <typename T>
struct RecordArray {
    T* data = nullptr;
    int stride1 = 0, stride2 = 0, stride3 = 0;
    int size0 = 0, size1 = 0, size2 = 0, size3 = 0;
    int dimensionCount = 0;
    int capacity = 0;

    RecordArray() = default;
    RecordArray(const RecordArray& source) { CopyFrom(source); }
    RecordArray& operator=(const RecordArray& source) {
        CopyFrom(source);
        return *this;
    }
    ~RecordArray() { delete[] data; }

    T* At(int i0, int i1 = 0, int i2 = 0, int i3 = 0) {
        int index = data ? array_detail::ElementIndex(*this, i0, i1, i2, i3) : -1;
        if (index < 0) array_detail::IndexError();
        return data + index;
    }
    const T* At(int i0, int i1 = 0, int i2 = 0, int i3 = 0) const {
        return const_cast<RecordArray*>(this)->At(i0, i1, i2, i3);
    }

    // Every element becomes the default value. Storage grows in blocks of 64
    // elements and never shrinks.
    void Dimension(double s0, double s1 = 0, double s2 = 0, double s3 = 0) {
        array_detail::DimensionPlan plan = array_detail::PlanDimension(s0, s1, s2, s3, 64);
        if (plan.noElements || capacity < plan.capacity) {
            delete[] data;
            data = new (std::nothrow) T[plan.capacity];
            capacity = data ? plan.capacity : 0;
        } else {
            for (int i = 0; i < plan.capacity; ++i) ResetRecord(data[i]);
        }
        if (!data) array_detail::StorageError();
        array_detail::ApplyPlan(*this, plan);
    }

private:
    void CopyFrom(const RecordArray& source) {
        if (&source == this) return;
        Dimension(source.size0, source.size1, source.size2, source.size3);
        int n = array_detail::SpannedCount(*this);
        for (int i = 0; i < n; ++i) data[i] = source.data[i];
    }
};

using StringArray = RecordArray<EngineString>;
