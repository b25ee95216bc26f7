// GrowArray: the engine's growable array of records.
//
// Every growable list of the engine (INI tables, render objects, polygon
// lists, mesh lists, the shared-library table) grows by one rule, so that
// capacities are predictable across the system:
//   room for n elements is made only when n >= capacity; the new capacity is
//   initialCapacity when n <= initialCapacity, else growthStep * (n / growthStep + 1).
// Because the test is n >= capacity, reaching exactly initialCapacity rebuilds
// the array at the same size; stored capacities depend on that. A rebuild
// moves the elements into the new array: deep copies of records that own
// their own arrays (INI sections) made every growth cost the whole table.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

template <typename T>
struct GrowArray {
    T* data = nullptr;
    int count = 0;
    int capacity = 0;
    int growthStep = 128;
    int initialCapacity = 512;

    GrowArray() = default;
    GrowArray(int step, int initial) : growthStep(step), initialCapacity(initial) {}
    GrowArray(const GrowArray& other)
        : growthStep(other.growthStep), initialCapacity(other.initialCapacity) {
        CopyFrom(other);
    }
    GrowArray& operator=(const GrowArray& other) {
        if (this != &other) {
            Free();
            growthStep = other.growthStep;
            initialCapacity = other.initialCapacity;
            CopyFrom(other);
        }
        return *this;
    }
    // Moving hands the storage over; the source is left empty.
    GrowArray(GrowArray&& other) noexcept
        : data(other.data), count(other.count), capacity(other.capacity),
          growthStep(other.growthStep), initialCapacity(other.initialCapacity) {
        other.data = nullptr;
        other.count = other.capacity = 0;
    }
    GrowArray& operator=(GrowArray&& other) noexcept {
        if (this != &other) {
            Free();
            data = other.data;
            count = other.count;
            capacity = other.capacity;
            growthStep = other.growthStep;
            initialCapacity = other.initialCapacity;
            other.data = nullptr;
            other.count = other.capacity = 0;
        }
        return *this;
    }
    ~GrowArray() { Free(); }

    // The capacity the growth rule gives for room of n elements.
    int CapacityFor(int n) const {
        if (n <= initialCapacity) return initialCapacity;
        int step = growthStep > 0 ? growthStep : 1;
        return step * (n / step + 1);
    }

    // Makes room for n elements; false when the allocation failed (the array
    // is then unchanged).
    bool Reserve(int n) {
        if (n < capacity) return true;
        return Rebuild(CapacityFor(n));
    }

    // Rebuilds the storage at exactly newCapacity (>= count) elements.
    bool Rebuild(int newCapacity) {
        if (newCapacity < count) return false;
        T* fresh = new (std::nothrow) T[newCapacity > 0 ? newCapacity : 1];
        if (!fresh) return false;
        for (int i = 0; i < count; ++i) fresh[i] = std::move(data[i]);
        delete[] data;
        data = fresh;
        capacity = newCapacity;
        return true;
    }

    bool Append(const T& value) {
        if (!Reserve(count + 1)) return false;
        data[count++] = value;
        return true;
    }

    // Removes element i by moving the last element into its place (order
    // changes, as the engine's tables expect).
    void RemoveAt(int i) {
        if (i < 0 || i >= count) return;
        if (i != count - 1) data[i] = std::move(data[count - 1]);
        data[count - 1] = T();
        --count;
    }

    void Empty() { count = 0; }

    void Free() {
        delete[] data;
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

private:
    void CopyFrom(const GrowArray& other) {
        data = nullptr;
        count = 0;
        capacity = 0;
        if (other.count > 0 && Rebuild(CapacityFor(other.count))) {
            for (int i = 0; i < other.count; ++i) data[i] = other.data[i];
            count = other.count;
        }
    }
};
