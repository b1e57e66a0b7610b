import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronDown } from 'lucide-react';
import type { Choice } from './videoSettings';

interface ChoiceSelectProps<T> {
  label: string;
  value: T;
  choices: Choice<T>[];
  onChange: (value: T) => void;
  className?: string;
}

// Room the list needs per option, to decide whether it opens upwards.
const OPTION_HEIGHT = 36;

/**
 * A drop-down list drawn entirely by the page. The web views draw a native
 * select their own way: WebKitGTK paints its own light box behind our light
 * text and opens a themed menu of its own, so neither follows the page's look.
 */
export function ChoiceSelect<T extends string | number>({
  label,
  value,
  choices,
  onChange,
  className,
}: ChoiceSelectProps<T>) {
  const id = useId();
  const labelId = `${id}-label`;
  const listId = `${id}-list`;
  const root = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [upwards, setUpwards] = useState(false);
  const selected = Math.max(
    0,
    choices.findIndex((choice) => choice.value === value),
  );
  const [active, setActive] = useState(selected);

  // A press anywhere else closes the list, as it does a native one.
  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', closeOutside);
    return () => document.removeEventListener('pointerdown', closeOutside);
  }, [open]);

  const show = (index: number) => {
    const box = root.current?.getBoundingClientRect();
    if (box) {
      const needed = choices.length * OPTION_HEIGHT;
      const below = window.innerHeight - box.bottom;
      setUpwards(below < needed && box.top > below);
    }
    setActive(index);
    setOpen(true);
  };

  const choose = (index: number) => {
    setOpen(false);
    const choice = choices[index];
    if (choice && choice.value !== value) onChange(choice.value);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const last = choices.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(active + 1, last),
      ArrowUp: Math.max(active - 1, 0),
      Home: 0,
      End: last,
      PageDown: last,
      PageUp: 0,
    };
    if (!open) {
      const opensAt: Record<string, number> = {
        ArrowDown: selected,
        ArrowUp: selected,
        Enter: selected,
        ' ': selected,
        Home: 0,
        End: last,
      };
      if (event.key in opensAt) {
        event.preventDefault();
        show(opensAt[event.key]);
      }
      return;
    }
    if (event.key in moves) {
      event.preventDefault();
      setActive(moves[event.key]);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose(active);
    } else if (event.key === 'Escape') {
      // Only the list closes: the dialog under it stays.
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (event.key === 'Tab') {
      choose(active);
    }
  };

  return (
    <div className={['settingField', className].filter(Boolean).join(' ')} ref={root}>
      <span id={labelId}>{label}</span>
      <div className="selectBox">
        <button
          type="button"
          role="combobox"
          className="selectButton"
          aria-labelledby={labelId}
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={listId}
          aria-activedescendant={open ? `${id}-option-${active}` : undefined}
          onClick={() => (open ? setOpen(false) : show(selected))}
          onKeyDown={onKeyDown}
          onBlur={() => setOpen(false)}
        >
          <span className="selectValue">{choices[selected]?.text ?? String(value)}</span>
          <ChevronDown className="selectChevron" size={16} aria-hidden="true" />
        </button>
        {open && (
          <ul
            id={listId}
            role="listbox"
            aria-labelledby={labelId}
            className={upwards ? 'selectList selectListUp' : 'selectList'}
            // Keeps the focus on the button, so that its blur means "left the list".
            onPointerDown={(event) => event.preventDefault()}
            onMouseDown={(event) => event.preventDefault()}
          >
            {choices.map((choice, index) => (
              <li
                key={String(choice.value)}
                id={`${id}-option-${index}`}
                role="option"
                aria-selected={index === selected}
                className={index === active ? 'selectOption activeOption' : 'selectOption'}
                onPointerEnter={() => setActive(index)}
                onClick={() => choose(index)}
              >
                {choice.text}
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
