#ifndef Tracking_TrackFit_h
#define Tracking_TrackFit_h
// kelopyx::TrackFit: one straight 2D track per view for every slice of a
// slice list, found by an annealed line fit in the (plane, cell) plane.
//
//   fit: {
//     module_type:            TrackFit
//     slice_label:            "spaceslice"      # module label of the slice list
//     slice_instance:         "TimeSpaceSlice"  # its instance name
//     DHitGood:               5.0     # annealing radius, and half-width (cells)
//                                     # of the band whose hits join a track
//     SortOutputHits:         true    # put each track's hits in time order
//     assn_to_slice_instance: "TrackToSlice"    # must not be empty
//   }
//
// For every slice that gathers at least two hits in one view it puts two
// tracks, X (view 1) then Y (view 2), and hit list k with the hits of track
// k, the association track k - hit list k (empty instance) and the
// association track - slice (instance assn_to_slice_instance), both in
// track order.  Hits of views other than 1 and 2 are ignored.
//
// The fit itself is a set of virtual member functions that call one another
// through the object, so a derived class that replaces one step changes it
// for every caller.  They read nothing of the object but the annealing
// tables fR and fT (and working space of their own) and need no running
// job:
//
//   SeedWeights     neighbour count of each hit of a view (seed weight)
//   FitView         eight annealing passes over one view; the end points
//   DsqrToLine      squared distance of a point from the line through two
//   LinFitMinDperp  weighted line with the least perpendicular distances
//   LinFit          weighted least squares along the longer extent
//   UtilLinFit      weighted least squares of y on x
//
// End points are (plane, cell) pairs, lowest plane first.
//
// The arithmetic of the steps lives in AnnealedFit.h, each formula once.
// FitView of a plain TrackFit, whose steps are all its own, takes those
// pieces over all of a view's hits at once instead of calling the steps one
// hit at a time; the numbers are the same bit for bit.  An object of a
// derived class always goes through its steps.  Which of the two an object
// is, is noted without run-time type information: the constructor keeps
// the object's table of virtual functions as it is while TrackFit's own
// constructor runs, and a derived class's constructor, running after it,
// replaces that table with its own.
//
// Each object keeps its own working space (never shared between objects),
// lent to one call at a time: a replaced step that fits again, with this
// object or another, works in space of its own.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"

#include "art/Framework/Core/EDProducer.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace art {
  class Event;
}

namespace kelopyx {

  struct TrackFitConfig;

  class TrackFit : public art::EDProducer {
  public:
    // Reads the keys (all required) and declares the four products.  An
    // empty assn_to_slice_instance makes the two associations clash: the
    // framework refuses the module.
    explicit TrackFit(fhicl::ParameterSet const& pset);
    ~TrackFit() override;

    void produce(art::Event& evt) override;

    // What one slice gives: when accepted (a view gathers two hits or more)
    // the X and Y tracks and their hit lists, else nothing.
    struct SliceTracks {
      bool accepted = false;
      Track x, y;
      HitList xHits, yHits;
    };
    // Fits both views of one slice and gathers each view's hits within
    // DHitGood cells (along the cell axis) of its line; the work of produce
    // for one slice, without the counters and the products.
    SliceTracks fitSlice(HitList const& slice);

    // Writes the event, slice and track counters to standard output.
    void endJob() override;

    // Seed weights of one view: w[i] = 1e-9 + (number of other hits of the
    // view closer than 3 in (plane, cell)) + 0.1 * (number of other-view
    // hits less than 3 planes away).  x, zx: cells and planes of the view;
    // y, zy: of the other view (its cells are not read); w: at least as
    // long as zx, its first zx.size() entries are overwritten.
    virtual void SeedWeights(std::vector<double> const& x,
                             std::vector<double> const& zx,
                             std::vector<double> const& y,
                             std::vector<double> const& zy,
                             std::vector<double>& w);

    // Fits one view (cells x, planes zx, seed weights wx) and writes its end
    // points (plane, cell), lowest plane first, to start and end; wx ends
    // with the final weights.  Fewer than two hits, or sequences of unequal
    // length: nothing is fitted or written.
    virtual void FitView(std::vector<double> const& x,
                         std::vector<double> const& zx,
                         std::vector<double>& wx,
                         double* start,
                         double* end);

    // Squared distance of (x0, y0) from the line through (x1, y1) and
    // (x2, y2); from the point itself when the two coincide.
    virtual double DsqrToLine(double x0, double y0, double x1, double y1, double x2, double y2);

    // The weighted line with the least sum of squared perpendicular
    // distances; its end points at the abscissa extremes of the weighted
    // points.  Returns the chi2 of the line written.  Throws
    // cet::exception("TrackFit") "Sw < 0" for a negative weight sum.
    virtual double LinFitMinDperp(std::vector<double> const& x,
                                  std::vector<double> const& y,
                                  std::vector<double> const& w,
                                  double* x1,
                                  double* y1,
                                  double* x2,
                                  double* y2);

    // Weighted least squares along the longer extent of the points (y on x
    // unless the points spread more in y).  At least two points.
    virtual double LinFit(std::vector<double> const& x,
                          std::vector<double> const& y,
                          std::vector<double> const& w,
                          double* x1,
                          double* y1,
                          double* x2,
                          double* y2);

    // Weighted least squares y = m x + c; returns sum w (y - m x - c)^2.
    // At least two points.
    virtual double UtilLinFit(std::vector<double> const& x,
                              std::vector<double> const& y,
                              std::vector<double> const& w,
                              double& m,
                              double& c);

  private:
    struct Workspace;
    TrackFit(fhicl::ParameterSet const& checked, TrackFitConfig const& config);

    std::string fSliceLabel;
    std::string fSliceInstance;
    double fDHitGood;
    bool fSortOutputHits;
    std::vector<double> fR; // annealing radius of each pass
    std::vector<double> fT; // annealing temperature of each pass
    std::string _assn_to_slice_instance;

    std::int32_t n_events;
    std::int32_t n_slices_input;
    std::int32_t n_tracks_output;

    // Working space of the fit, kept from call to call (TrackFit.cc).
    std::unique_ptr<Workspace> fWorkspace;
  };

} // namespace kelopyx

#endif
