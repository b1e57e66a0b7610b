import { Component, type ReactNode } from 'react';

interface FaultBoundaryProps {
  children: ReactNode;
  /** Drawn in place of the children once they have failed to draw. */
  fallback: ReactNode;
  /** A new value here tries the children again. */
  resetOn?: unknown;
}

interface FaultBoundaryState {
  failed: boolean;
  resetOn: unknown;
}

/**
 * Keeps a fault in one region of the page to that region: without it React
 * takes down the whole page, window buttons included, for one bad card.
 */
export class FaultBoundary extends Component<FaultBoundaryProps, FaultBoundaryState> {
  constructor(props: FaultBoundaryProps) {
    super(props);
    this.state = { failed: false, resetOn: props.resetOn };
  }

  static getDerivedStateFromError(): Partial<FaultBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(
    props: FaultBoundaryProps,
    state: FaultBoundaryState,
  ): Partial<FaultBoundaryState> | null {
    return Object.is(props.resetOn, state.resetOn) ? null : { failed: false, resetOn: props.resetOn };
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
